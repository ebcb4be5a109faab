/*
 * Turns the archived tests into semicolon-separated text. Each download's tests become one row
 * apiece, written in the order the store visits them. WriteCsv streams rows into a buffer that is
 * written to the device every 64 KiB or so, so memory stays bounded however many tests there are.
 * It keeps the first failure, from either the store or the device, as a Portuguese message.
 * SaveCsv wraps WriteCsv in a QSaveFile. The file then either commits whole or is discarded when
 * writing or reading fails.
 */
#include "archive/csvexport.h"

#include "archive/archivetexts.h"
#include "archive/history.h"
#include "platform/cp1252.h"

#include <QDir>
#include <QIODevice>
#include <QSaveFile>

namespace zora {

namespace {

// The buffer is flushed once it reaches this size. The reserve in WriteCsv leaves room for the row
// that crosses it.
constexpr qsizetype kFlushAt = 1 << 16;

// Fields are joined with ';' and the row ends with CR LF. Each field goes through CsvField for its
// apostrophe and quoting.
void appendRow(QByteArray& out, std::initializer_list<QString> fields) {
    bool first = true;
    for (const QString& f : fields) {
        if (!first)
            out += ';';
        first = false;
        out += CsvField(f);
    }
    out += "\r\n";
}

} // namespace

QByteArray CsvField(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    // a cell that begins as a formula would begin is taken by spreadsheets as one: the apostrophe
    // makes it text, and is not shown
    if (!utf8.isEmpty() && QByteArrayView("=+-@\t\r").contains(utf8.front()))
        utf8.prepend('\'');
    bool quote = false;
    for (char c : utf8) {
        if (c == ';' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return utf8;
    QByteArray out;
    // Two bytes cover only the enclosing quotes. Each doubled quote grows the array past this, so
    // a"b comes out as "a""b".
    out.reserve(utf8.size() + 2);
    out += '"';
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

bool WriteCsv(IArchiveStore& store, const QList<DownloadKey>& downloads, QIODevice& out, QString* error) {
    QByteArray buffer;
    buffer.reserve(kFlushAt + 4096);
    buffer += "\xEF\xBB\xBF";
    appendRow(buffer, {QStringLiteral("Descarga"), QStringLiteral("Data e hora"), QStringLiteral("Modelo"),
                       QStringLiteral("Número de série"), QStringLiteral("Teste"), QStringLiteral("Valor"),
                       QStringLiteral("Valor em centésimos"), QStringLiteral("Hora"), QStringLiteral("Data"),
                       QStringLiteral("Modo"), QStringLiteral("Tipo")});
    bool written = true;
    // After the first short write, later flushes skip the device but still empty the buffer, so a
    // failing disk does not make memory grow.
    auto flush = [&] {
        if (written && out.write(buffer) != buffer.size())
            written = false;
        buffer.clear();
    };
    // consecutive tests of one download share these
    std::optional<DownloadKey> current;
    QString when, model, serial;
    const bool shared = store.Shared();
    const ArchiveStatus read = store.VisitTests(downloads, [&](const ExportRow& r) {
        if (r.download != current) {
            current = r.download;
            // The stored UTC start is shown at the download's own offset. With an offset of -10800
            // seconds, 13:00 UTC prints as 10:00.
            when = r.startedUtc.toOffsetFromUtc(r.utcOffsetSeconds).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
            model = cp1252::decode(r.model);
            serial = cp1252::decode(r.serial);
        }
        appendRow(buffer, {DownloadNumberText(r.download, shared), when, model, serial,
                           cp1252::decode(r.number), cp1252::decode(r.valueText),
                           r.hundredths ? QString::number(*r.hundredths) : QString(), cp1252::decode(r.time),
                           cp1252::decode(r.date), cp1252::decode(r.modeText), cp1252::decode(r.kind)});
        if (buffer.size() >= kFlushAt)
            flush();
    });
    // A store failure takes precedence: its reason is returned and the unflushed tail is dropped,
    // so SaveCsv discards the file.
    if (!read) {
        if (error)
            *error = ReasonText(read.error());
        return false;
    }
    // The last partial buffer is written here, before the write result is judged.
    flush();
    if (!written && error)
        *error = QStringLiteral("não foi possível gravar o arquivo; o disco pode estar cheio (%1)").arg(out.errorString());
    return written;
}

bool SaveCsv(IArchiveStore& store, const QList<DownloadKey>& downloads, const QString& path, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("não foi possível criar o arquivo \"%1\" (%2)")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    // Cancelling means the later destruction of the QSaveFile discards the temporary file, so any
    // earlier file at the path stays as it was.
    if (!WriteCsv(store, downloads, file, error)) {
        file.cancelWriting();
        return false;
    }
    // Commit can still fail, for example on buffered writes or the final rename, and only then
    // does the file at path change.
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("não foi possível gravar o arquivo \"%1\" (%2)")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

} // namespace zora
