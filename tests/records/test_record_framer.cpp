#include "record_text.h"
#include "records/recordframer.h"
#include "records/testrecord.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace zora;

namespace {

// One download as sent: the bytes, the records they carry, and where each lead-in+record unit
// ends, so that cuts can be placed relative to records.
struct Stream {
    QByteArray bytes;
    QList<QByteArray> records;
    QList<qsizetype> unitStarts;
    QList<qsizetype> leadInLengths;
    qsizetype endAt = -1; // offset of the end marker, -1 when the line was cut before it
};

char pick(QRandomGenerator& rng, const char* set) {
    return set[rng.bounded(int(qstrlen(set)))];
}

QByteArray digits(QRandomGenerator& rng, int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += pick(rng, "0123456789");
    return out;
}

// Unread positions get characters that would confuse a framer reading them as a record start.
QByteArray randomRecord(QRandomGenerator& rng) {
    QByteArray r = rng.bounded(4) == 0 ? ';' + digits(rng, 4) : digits(rng, 5);
    r += pick(rng, " F:N\r");
    r += pick(rng, "PNR012XF");
    r += pick(rng, " F:N");
    r += rng.bounded(6) == 0 ? QByteArray("0F:N") : digits(rng, 4);
    r += pick(rng, " F:N");
    r += digits(rng, 2) + ':' + digits(rng, 2);
    r += pick(rng, " F:N");
    r += digits(rng, 2) + '/' + digits(rng, 2) + '/' + digits(rng, 2);
    r += QByteArray(1, pick(rng, "\rF:N")) + pick(rng, "\nF:N");
    Q_ASSERT(r.size() == kRecordLength);
    return r;
}

QByteArray randomLeadIn(QRandomGenerator& rng) {
    QByteArray l = digits(rng, 2) + ":N";
    for (int i = 0; i < 6; ++i)
        l += pick(rng, "0123456789 F:N\r\n");
    return l;
}

Stream makeStream(quint32 seed, int count, int leadInPercent, const QByteArray& tail) {
    QRandomGenerator rng(seed);
    Stream s;
    for (int i = 0; i < count; ++i) {
        s.unitStarts << s.bytes.size();
        const QByteArray leadIn = int(rng.bounded(100)) < leadInPercent ? randomLeadIn(rng) : QByteArray();
        s.leadInLengths << leadIn.size();
        const QByteArray record = randomRecord(rng);
        s.bytes += leadIn + record;
        s.records << record;
    }
    if (tail.startsWith('F'))
        s.endAt = s.bytes.size();
    s.bytes += tail;
    return s;
}

QList<QByteArray> cutAt(const QByteArray& bytes, QList<qsizetype> cuts) {
    std::sort(cuts.begin(), cuts.end());
    QList<QByteArray> clusters;
    qsizetype from = 0;
    for (qsizetype c : cuts) {
        if (c > from && c < bytes.size()) {
            clusters << bytes.mid(from, c - from);
            from = c;
        }
    }
    clusters << bytes.mid(from);
    return clusters;
}

struct Framed {
    QList<QByteArray> records;
    int endCluster = -1; // index of the cluster in which the end was met
    int endsReported = 0;
};

Framed frame(const QList<QByteArray>& clusters) {
    RecordFramer framer;
    framer.Reset();
    Framed out;
    for (int c = 0; c < clusters.size(); ++c) {
        const RecordFramer::Result r = framer.Feed(clusters.at(c));
        out.records += r.records;
        if (r.endSeen) {
            ++out.endsReported;
            out.endCluster = c;
        }
    }
    return out;
}

int clusterHolding(const QList<QByteArray>& clusters, qsizetype offset) {
    qsizetype from = 0;
    for (int c = 0; c < clusters.size(); ++c) {
        from += clusters.at(c).size();
        if (offset < from)
            return c;
    }
    return -1;
}

} // namespace

class TestRecordFramer : public QObject {
    Q_OBJECT

    static void checkCut(const Stream& s, const QList<qsizetype>& cuts) {
        const QList<QByteArray> clusters = cutAt(s.bytes, cuts);
        const Framed f = frame(clusters);
        if (f.records != s.records ||
            (s.endAt >= 0 ? f.endCluster != clusterHolding(clusters, s.endAt) : f.endsReported != 0)) {
            QList<QByteArray> shown;
            for (const QByteArray& c : clusters)
                shown << c.toPercentEncoding();
            QFAIL(qPrintable(QStringLiteral("clusters %1: %2 of %3 records, end in cluster %4")
                                 .arg(QString::fromLatin1(shown.join('|')))
                                 .arg(f.records.size())
                                 .arg(s.records.size())
                                 .arg(f.endCluster)));
        }
        QVERIFY(f.endsReported <= 1);
    }

private slots:
    void anyCutGivesRecordsSent_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("leadInPercent");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("empty memory") << 1u << 0 << 0 << QByteArray("F\r");
        QTest::newRow("one record, bare F") << 2u << 1 << 0 << QByteArray("F");
        QTest::newRow("lead-in before every record") << 3u << 3 << 100 << QByteArray("F\r\n");
        QTest::newRow("some lead-ins") << 4u << 4 << 40 << QByteArray("F\r");
        QTest::newRow("no lead-in") << 5u << 4 << 0 << QByteArray("F\r\n");
        QTest::newRow("bytes after the end")
            << 6u << 2 << 50 << QByteArray("F\r\n12:N45678901234567890123456789");
        QTest::newRow("line cut on a boundary") << 7u << 3 << 30 << QByteArray();
        QTest::newRow("line cut inside a record") << 8u << 3 << 30 << QByteArray("00123 1 0");
        QTest::newRow("many records") << 9u << 40 << 25 << QByteArray("F\r");
    }
    void anyCutGivesRecordsSent() {
        QFETCH(quint32, seed);
        QFETCH(int, count);
        QFETCH(int, leadInPercent);
        QFETCH(QByteArray, tail);
        const Stream s = makeStream(seed, count, leadInPercent, tail);
        const qsizetype len = s.bytes.size();

        // stops at the first failing cut, which checkCut shows
        const auto ok = [&s](const QList<qsizetype>& cuts) {
            checkCut(s, cuts);
            return !QTest::currentTestFailed();
        };
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < len; ++i)
            everyByte << i;
        if (!ok({}) || !ok(everyByte))
            return;
        for (qsizetype i = 1; i < len; ++i) {
            if (len > 200) {
                if (!ok({i}))
                    return;
                continue;
            }
            for (qsizetype j = i; j < len; ++j) {
                if (!ok({i, j}))
                    return;
            }
        }
        QRandomGenerator rng(seed * 7919u);
        for (int round = 0; round < 500; ++round) {
            QList<qsizetype> cuts;
            const int k = 1 + int(rng.bounded(12));
            for (int i = 0; i < k; ++i)
                cuts << 1 + rng.bounded(qint64(len));
            if (!ok(cuts))
                return;
        }
    }

    // Clusters cut where an instrument pauses: between whole lead-in+record units, or inside a
    // record whose rest comes with the next whole unit; many streams of every lead-in mix.
    void cutsWhereTheInstrumentPauses_data() {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("seed 11") << 11u;
        QTest::newRow("seed 12") << 12u;
        QTest::newRow("seed 13") << 13u;
    }
    void cutsWhereTheInstrumentPauses() {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        for (int round = 0; round < 300; ++round) {
            const int count = int(rng.bounded(8));
            const QByteArray tail = QList<QByteArray>{"F", "F\r", "F\r\n"}.at(int(rng.bounded(3)));
            const Stream s = makeStream(rng.generate(), count, int(rng.bounded(101)), tail);

            QList<qsizetype> cuts;
            bool previousSplit = false;
            for (int u = 1; u <= count; ++u) {
                const qsizetype start = s.unitStarts.at(u - 1);
                const qsizetype unitEnd = u < count ? s.unitStarts.at(u) : s.endAt;
                if (!previousSplit && u < count && rng.bounded(3) == 0) {
                    // past the lead-in: a lead-in arrives with a whole record after it
                    const qsizetype first = s.leadInLengths.at(u - 1) > 0 ? kRecordLength : 1;
                    cuts << start + first + rng.bounded(qint64(unitEnd - start - first));
                    previousSplit = true;
                } else {
                    if (rng.bounded(2) == 0)
                        cuts << unitEnd;
                    previousSplit = false;
                }
            }
            checkCut(s, cuts);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Cuts that a framing taking each cluster on its own got wrong.
    void awkwardCuts_data() {
        using zora::testing::recordText;
        const QByteArray a = recordText("00001", "1", "0123");
        const QByteArray b = recordText("00002", "P", "0000");
        const QByteArray leadIn = "12:N345678";
        QTest::addColumn<QList<QByteArray>>("clusters");
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::newRow("last record's tail with F")
            << QList<QByteArray>{a + b.left(10), b.mid(10) + "F\r"} << QList<QByteArray>{a, b};
        QTest::newRow("short piece continuing a record")
            << QList<QByteArray>{a.left(20), a.mid(20), b + "F"} << QList<QByteArray>{a, b};
        QTest::newRow("lead-in cut after 2 characters")
            << QList<QByteArray>{a + leadIn.left(2), leadIn.mid(2) + b, "F"} << QList<QByteArray>{a, b};
        QTest::newRow("lead-in cut after 3 characters")
            << QList<QByteArray>{leadIn.left(3), leadIn.mid(3) + a + "F"} << QList<QByteArray>{a};
        QTest::newRow("lead-in alone") << QList<QByteArray>{leadIn, a, "F"} << QList<QByteArray>{a};
    }
    void awkwardCuts() {
        QFETCH(QList<QByteArray>, clusters);
        QFETCH(QList<QByteArray>, records);
        const Framed f = frame(clusters);
        QCOMPARE(f.records, records);
        QCOMPARE(f.endCluster, int(clusters.size() - 1));
    }

    void ignoresInputAfterEndUntilReset() {
        const QByteArray a = zora::testing::recordText("00001", "1", "0123");
        RecordFramer framer;
        framer.Reset();
        QCOMPARE(framer.Feed(a.left(7)).records.size(), 0);
        QCOMPARE(framer.PendingSize(), qsizetype(7));
        framer.Reset();
        RecordFramer::Result r = framer.Feed(a + "F" + a);
        QCOMPARE(r.records, QList<QByteArray>{a});
        QVERIFY(r.endSeen);
        QVERIFY(framer.Ended());
        r = framer.Feed(a);
        QVERIFY(r.records.isEmpty());
        QVERIFY(!r.endSeen);
        framer.Reset();
        QVERIFY(!framer.Ended());
        QCOMPARE(framer.Feed(a).records, QList<QByteArray>{a});
    }
};

QTEST_APPLESS_MAIN(TestRecordFramer)
#include "test_record_framer.moc"
