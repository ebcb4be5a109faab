/*
 * Implements the helpers both stores share: new unique ids, one record's archived columns decoded
 * by the report's own decoder, the SHA-256 content digest of a whole download, and the bind lists
 * for download and report rows. ContentDigest sends every record through DecodeForArchive with a
 * single scratch table, so the record's columns enter the digest as the stores keep them.
 * DigestInput puts a length before each byte string so that neighbouring fields cannot run
 * together.
 */
#include "archive/storecommon.h"

#include <QCryptographicHash>
#include <QUuid>
#include <QtEndian>

namespace zora {

QString NewUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Only the exact shape digit, comma, three digits is a number; the last digit is checked but
// dropped. For example, "1,234" gives 1*100 + 2*10 + 3 = 123, while "12,34" or "1.234" give none.
std::optional<int> HundredthsOf(const QByteArray& valueText) {
    if (valueText.size() != 5 || valueText.at(1) != ',')
        return std::nullopt;
    for (int i : {0, 2, 3, 4}) {
        if (valueText.at(i) < '0' || valueText.at(i) > '9')
            return std::nullopt;
    }
    return (valueText.at(0) - '0') * 100 + (valueText.at(2) - '0') * 10 + (valueText.at(3) - '0');
}

ArchivedRecord DecodeForArchive(const QByteArray& raw, TestRecordTable& scratch) {
    // Row 1 is overwritten on each call, so the scratch table never grows however many records
    // pass through it.
    scratch.StoreRecord(1, raw); // row 1 replaced each time
    TestRecord& t = scratch.At(1);
    DecodeRecord(t);
    return {t.Number, t.Kind, t.ValueText, t.Time, t.Date, t.ModeText, HundredthsOf(t.ValueText)};
}

namespace {

// A value as ContentDigest() lays it out (storecommon.h).
class DigestInput {
public:
    DigestInput() : hash_(QCryptographicHash::Sha256) {}
    // The big-endian form gives the same bytes on any machine, which lets a database build the
    // same digest from its rows.
    DigestInput& Number(qint64 n) {
        const qint64 big = qToBigEndian(n);
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(&big), sizeof big));
        return *this;
    }
    DigestInput& Bytes(const QByteArray& b) {
        // The length prefix keeps "ab" followed by "c" apart from "a" followed by "bc".
        Number(b.size());
        hash_.addData(b);
        return *this;
    }
    DigestInput& Text(const QString& t) { return Bytes(t.toUtf8()); }
    QByteArray Result() const { return hash_.result(); }

private:
    QCryptographicHash hash_;
};

} // namespace

QByteArray ContentDigest(const DownloadLog& log) {
    DigestInput in;
    in.Text(log.computer).Text(log.osUser).Number(MsOf(log.startedUtc)).Number(MsOf(log.endedUtc));
    in.Number(log.utcOffsetSeconds).Text(log.dateTyped).Text(log.portName).Bytes(log.identAnswer);
    in.Bytes(log.model).Bytes(log.serial).Bytes(log.software).Bytes(log.hardware).Bytes(log.totalAnswer);
    // The first records.size() here is the `received` column. The one on the next line is the
    // record count that opens the records section.
    in.Number(log.announced).Number(log.records.size()).Number(int(log.outcome)).Bytes(log.rawStream);
    in.Number(log.records.size());
    TestRecordTable scratch;
    for (qsizetype i = 0; i < log.records.size(); ++i) {
        const ArchivedRecord r = DecodeForArchive(log.records.at(i), scratch);
        // The sequence starts at 1, as stored beside each record.
        in.Number(i + 1).Bytes(log.records.at(i)).Bytes(r.number).Bytes(r.kind).Bytes(r.valueText);
        // A value that is not a number enters as -1, so it stays distinct from any real number of
        // hundredths.
        in.Bytes(r.time).Bytes(r.date).Bytes(r.modeText).Number(r.hundredths.value_or(-1));
    }
    in.Number(log.faults.size());
    for (qsizetype i = 0; i < log.faults.size(); ++i) {
        const StreamFault& f = log.faults.at(i);
        in.Number(i + 1).Number(f.streamOffset).Bytes(f.bytes).Number(f.lineErrors).Number(f.recordsBefore);
    }
    return in.Result();
}

QString FaultNote(int recordsBefore) {
    return QStringLiteral("depois de %1 testes").arg(recordsBefore);
}


// The order must match the columns both stores bind. Null texts and byte strings become empty
// values here rather than SQL NULL.
QVariantList DownloadFieldValues(const DownloadLog& log, const QString& uid) {
    return {uid,
            TextValue(log.computer),
            TextValue(log.osUser),
            MsOf(log.startedUtc),
            MsOf(log.endedUtc),
            log.utcOffsetSeconds,
            TextValue(log.dateTyped),
            TextValue(log.portName),
            BytesValue(log.identAnswer),
            BytesValue(log.model),
            BytesValue(log.serial),
            BytesValue(log.software),
            BytesValue(log.hardware),
            BytesValue(log.totalAnswer),
            log.announced};
}

QVariantList ReportValues(const ReportWrite& report) {
    return {TextValue(report.path), MsOf(report.writtenUtc), qint64(report.bytes.size()),
            QCryptographicHash::hash(report.bytes, QCryptographicHash::Sha256), BytesValue(report.bytes)};
}

} // namespace zora
