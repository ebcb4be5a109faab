/*
 * Tests the record framer by feeding it simulated downloads and hand-built byte streams, then
 * checking the records, damaged pieces, end marker and flush it hands out. cutAt splits a stream
 * into clusters the way a serial line might deliver them. frame runs one stream through a fresh
 * framer in the order the tests depend on: Reset, one Feed per cluster, then Flush. It gathers
 * everything into a Framed, which compares by value, so the results of two different cuttings can
 * be checked for equality. Mutation applies one dropped, inserted or changed byte, and shown turns
 * results into readable failure messages.
 */
#include "record_text.h"
#include "records/recordframer.h"
#include "records/testrecord.h"
#include "support/simulated_download.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace zora;
using zora::test::simulatedDownload;

namespace {

// Sorts the offsets and keeps only those strictly between the last cut and the end, so no cluster
// is ever empty. Example: for 10 bytes and cuts {7,3,3,0,12}, the sorted list {0,3,3,7,12} gives
// clusters [0,3), [3,7) and [7,10).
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
    // The tail is always appended, so an empty stream still yields one empty cluster.
    clusters << bytes.mid(from);
    return clusters;
}

// Picks 0 to most cuts, each in [1, length-1] and never at either end. Duplicates are possible;
// cutAt drops them. A length of 0 or 1 yields no cuts.
QList<qsizetype> randomCuts(QRandomGenerator& rng, qsizetype length, int most) {
    QList<qsizetype> cuts;
    const int k = int(rng.bounded(most + 1));
    for (int i = 0; i < k && length > 1; ++i)
        cuts << 1 + rng.bounded(qint64(length - 1));
    return cuts;
}

// Everything the framer handed out for one stream, the flush at the end included.
struct Framed {
    // Whole records from every Feed, in the order handed out. damaged holds the bytes of damaged
    // pieces reported by Feed, and ends counts the Feed results that had endSeen.
    QList<QByteArray> records;
    QList<QByteArray> damaged;
    QList<QByteArray> flushed; // damaged pieces handed out by Flush()
    int ends = 0;
    bool operator==(const Framed&) const = default;
};

// Reset comes before the first Feed. The Flush after the last cluster surfaces whatever the framer
// still holds, which Feed alone would never report.
Framed frame(const QList<QByteArray>& clusters) {
    RecordFramer framer;
    framer.Reset();
    Framed out;
    for (const QByteArray& c : clusters) {
        const RecordFramer::Result r = framer.Feed(c);
        out.records += r.records;
        for (const auto& d : r.damaged)
            out.damaged << d.bytes;
        out.ends += r.endSeen ? 1 : 0;
    }
    for (const auto& d : framer.Flush().damaged)
        out.flushed << d.bytes;
    return out;
}

Framed frame(const QByteArray& bytes, const QList<qsizetype>& cuts = {}) {
    return frame(cutAt(bytes, cuts));
}

// Percent-encodes everything except space, colon, slash and semicolon, so CR, LF and control bytes
// stay visible. Pieces are joined with '|'.
QString shown(const QList<QByteArray>& pieces) {
    QStringList out;
    for (const QByteArray& p : pieces)
        out << QString::fromLatin1(p.toPercentEncoding(" :/;"));
    return out.join(QLatin1Char('|'));
}

QString shown(const Framed& f) {
    // one arg() call: the pieces are percent-encoded, and a later arg() would fill their "%0D"
    return QStringLiteral("%1 records [%2], damaged [%3], flushed [%4], %5 ends")
        .arg(QString::number(f.records.size()), shown(f.records), shown(f.damaged), shown(f.flushed),
             QString::number(f.ends));
}

// One byte dropped, added or changed in a stream.
struct Mutation {
    // at must be a valid index for Drop and Change; Insert also accepts at equal to the size. byte
    // is ignored by Drop.
    enum Kind { Drop, Insert, Change } kind;
    qsizetype at;
    char byte = 0;

    QByteArray applied(QByteArray s) const {
        if (kind == Drop)
            s.remove(at, 1);
        else if (kind == Insert)
            s.insert(at, byte);
        else
            s[at] = byte;
        return s;
    }
    QString text() const {
        const QString b = QString::fromLatin1(QByteArray(1, byte).toPercentEncoding());
        const QString where = QString::number(at);
        return kind == Drop     ? QStringLiteral("drop at %1").arg(where)
               : kind == Insert ? QStringLiteral("insert %1 at %2").arg(b, where)
                                : QStringLiteral("change at %1 to %2").arg(where, b);
    }
};

} // namespace

// Each test frames bytes and compares the output exactly; none needs a window.
class TestRecordFramer : public QObject {
    Q_OBJECT

private slots:
    // However the line cuts a download into clusters, the records are the ones the instrument
    // sent, and the end is met once.
    void anyCutGivesTheRecordsSent_data() {
        // The end pieces cover the full marker, a bare F and F followed by CR, all of which must
        // end the stream.
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("leadIn");
        QTest::addColumn<QByteArray>("endPiece");
        QTest::newRow("empty memory") << quint64(1) << 0 << false << QByteArray("FIM\r\n");
        QTest::newRow("empty memory, lead-in") << quint64(6) << 0 << true << QByteArray("F\r");
        QTest::newRow("one record, bare F") << quint64(2) << 1 << false << QByteArray("F");
        QTest::newRow("lead-in") << quint64(3) << 3 << true << QByteArray("FIM\r\n");
        QTest::newRow("end piece F CR") << quint64(4) << 4 << false << QByteArray("F\r");
        QTest::newRow("many records, lead-in") << quint64(5) << 40 << true << QByteArray("FIM\r\n");
    }
    void anyCutGivesTheRecordsSent() {
        QFETCH(quint64, seed);
        QFETCH(int, count);
        QFETCH(bool, leadIn);
        QFETCH(QByteArray, endPiece);
        const auto d = simulatedDownload(seed, count, leadIn, endPiece.toStdString());
        const QByteArray& s = d.stream;
        // Every record sent, in order, with nothing damaged or flushed and the end seen exactly
        // once.
        const Framed expected{d.records, {}, {}, 1};

        const auto check = [&](const QList<qsizetype>& cuts) {
            const Framed f = frame(s, cuts);
            if (f == expected)
                return true;
            QTest::qFail(qPrintable(QStringLiteral("clusters %1: %2").arg(shown(cutAt(s, cuts)), shown(f))),
                         __FILE__, __LINE__);
            return false;
        };
        // One-byte clusters, the finest cutting possible.
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < s.size(); ++i)
            everyByte << i;
        if (!check({}) || !check(everyByte))
            return;
        // Streams over 200 bytes get every single cut only, to bound run time. Shorter streams get
        // every pair i ≤ j; j == i duplicates the cut, so single cuts are covered too. A 200-byte
        // stream already gives about 19900 pairs.
        for (qsizetype i = 1; i < s.size(); ++i) {
            if (s.size() > 200) {
                if (!check({i}))
                    return;
                continue;
            }
            for (qsizetype j = i; j < s.size(); ++j) {
                if (!check({i, j}))
                    return;
            }
        }
        // Seeded from the row, so a failing cutting repeats on every run.
        QRandomGenerator rng(quint32(seed * 7919u));
        for (int round = 0; round < 300; ++round) {
            if (!check(randomCuts(rng, s.size(), 12)))
                return;
        }
    }

    // Cuts that a framing taking each cluster on its own got wrong.
    void awkwardCuts_data() {
        using zora::testing::recordText;
        // The lead-in is 10 bytes, the same length the mutation test skips as firstRecord.
        const QByteArray a = recordText("00001", "1", "0123");
        const QByteArray b = recordText("00002", "P", "0000");
        const QByteArray leadIn = "12:N345678";
        QTest::addColumn<QList<QByteArray>>("clusters");
        QTest::addColumn<QList<QByteArray>>("records");
        // Each row splits a boundary (record tail, lead-in, end marker) across clusters so that
        // judging one cluster alone would misframe it.
        QTest::newRow("last record's tail with F")
            << QList<QByteArray>{a + b.left(10), b.mid(10) + "F\r"} << QList<QByteArray>{a, b};
        QTest::newRow("short piece continuing a record")
            << QList<QByteArray>{a.left(20), a.mid(20), b + "F"} << QList<QByteArray>{a, b};
        QTest::newRow("lead-in cut after 2 characters")
            << QList<QByteArray>{a + leadIn.left(2), leadIn.mid(2) + b, "F"} << QList<QByteArray>{a, b};
        QTest::newRow("lead-in cut after 3 characters")
            << QList<QByteArray>{leadIn.left(3), leadIn.mid(3) + a + "F"} << QList<QByteArray>{a};
        QTest::newRow("lead-in alone") << QList<QByteArray>{leadIn, a, "F"} << QList<QByteArray>{a};
        QTest::newRow("lead-in with a line end, then the end")
            << QList<QByteArray>{"00:N0000\r\n", "F\r"} << QList<QByteArray>{};
        QTest::newRow("lead-in and the end in one piece")
            << QList<QByteArray>{"00:N0000\r\nF\r"} << QList<QByteArray>{};
    }
    void awkwardCuts() {
        QFETCH(QList<QByteArray>, clusters);
        QFETCH(QList<QByteArray>, records);
        const Framed f = frame(clusters);
        QCOMPARE(f.records, records);
        QVERIFY(f.damaged.isEmpty() && f.flushed.isEmpty());
        QCOMPARE(f.ends, 1);
        // the end comes with the last cluster, not before
        QCOMPARE(frame(clusters.first(clusters.size() - 1)).ends, 0);
    }

    // Any single byte dropped, added or changed anywhere costs at most the records it touches
    // (a lead-in belongs to the record after it; an added byte on a boundary touches both
    // neighbours). A touched record is either handed out whole (a changed character inside
    // it), or its bytes come out in a damaged piece: nothing is lost without a word. The
    // results do not depend on where the clusters end.
    void oneByteDamageLosesOnlyTheRecordsItTouches_data() {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<bool>("leadIn");
        QTest::newRow("12 records") << quint64(21) << false;
        QTest::newRow("12 records after a lead-in") << quint64(22) << true;
    }
    void oneByteDamageLosesOnlyTheRecordsItTouches() {
        QFETCH(quint64, seed);
        QFETCH(bool, leadIn);
        const auto d = simulatedDownload(seed, 12, leadIn);
        const QByteArray& s = d.stream;
        // Offset of the end piece's first byte, the F.
        const qsizetype endAt = s.size() - 5; // "FIM\r\n"
        const qsizetype firstRecord = leadIn ? 10 : 0;
        // the record whose unit holds offset o, or -1 in the end piece
        const auto unitOf = [&](qsizetype o) {
            // Lead-in bytes count toward record 0. With 29-byte records and a lead-in, offset 45
            // gives (45-10)/29 = 1, and offsets 0 to 9 give 0.
            return o < endAt ? int(std::max<qsizetype>(0, o - firstRecord) / kRecordLength) : -1;
        };

        QList<Mutation> mutations;
        // The explicit length keeps the NUL byte. The set includes line-end bytes, the end letter
        // F, separators and high bytes.
        const QByteArray bytes("\r\nF:N07 ;X\0\xA0\xFF", 13);
        // Runs through s.size() inclusive so an insertion after the last byte is tried as well.
        for (qsizetype o = 0; o <= s.size(); ++o) {
            if (o < s.size())
                mutations << Mutation{Mutation::Drop, o};
            for (char b : bytes) {
                mutations << Mutation{Mutation::Insert, o, b};
                // Changing a byte to the value it already has would not be a mutation, so it is
                // skipped.
                if (o < s.size() && s.at(o) != b)
                    mutations << Mutation{Mutation::Change, o, b};
            }
        }

        // One generator per row drives the random re-cutting check at the end of each mutation.
        QRandomGenerator rng{quint32(seed)};
        for (const Mutation& m : mutations) {
            const QByteArray damaged = m.applied(s);
            const Framed f = frame(damaged);
            const auto fail = [&](const char* why) {
                QTest::qFail(
                    qPrintable(QStringLiteral("%1: %2; %3").arg(m.text(), QLatin1String(why), shown(f))),
                    __FILE__, __LINE__);
            };

            QList<int> touched;
            bool endTouched = false;
            // An insertion touches the bytes on both sides of it; a drop or change touches only
            // its own offset. The end counts as touched only when its F itself is hit.
            for (qsizetype o : m.kind == Mutation::Insert ? QList<qsizetype>{m.at - 1, m.at} : QList{m.at}) {
                if (o < 0 || o >= s.size())
                    continue;
                const int u = unitOf(o);
                if (u < 0)
                    endTouched = endTouched || o == endAt;
                else if (!touched.contains(u))
                    touched << u;
            }

            // records come out in order; one that is not a later record sent is an altered one
            int altered = 0;
            QList<int> got;
            for (const QByteArray& r : f.records) {
                // Searching from just after the last match forces records to come out in order; a
                // record found nowhere later counts as altered.
                const int i = int(d.records.indexOf(r, got.isEmpty() ? 0 : got.last() + 1));
                if (i < 0)
                    ++altered;
                else
                    got << i;
            }
            if (altered > touched.size())
                return fail("more altered records than records touched");
            // an F where a record may start is the end: what comes after it is not framed
            const bool endedEarly = m.byte == 'F' && m.kind != Mutation::Drop && f.ends == 1;
            // With nothing touched (damage inside the end piece), firstTouched equals the record
            // count, so no record is excused from being present.
            const int firstTouched = touched.isEmpty() ? int(d.records.size()) : touched.first();
            for (int i = 0; i < d.records.size(); ++i) {
                if (touched.contains(i) || got.contains(i) || (endedEarly && i > firstTouched))
                    continue;
                return fail("an untouched record is missing");
            }
            // A touched record that did not come out unchanged must be explained by an altered
            // record, a damaged piece or an early end.
            const bool touchedLost =
                std::any_of(touched.begin(), touched.end(), [&](int i) { return !got.contains(i); });
            if (touchedLost && altered == 0 && f.damaged.isEmpty() && !endedEarly)
                return fail("a record vanished without a damaged piece");
            if (f.ends != 1) {
                // only a hidden end marker may leave the end unseen, and then the rest is flushed
                if (!endTouched || f.flushed.isEmpty())
                    return fail("the end was not seen");
            }
            // The same damaged stream, cut randomly up to 16 times, must give an identical Framed.
            // This is the claim that results do not depend on cluster boundaries.
            const Framed cut = frame(damaged, randomCuts(rng, damaged.size(), 16));
            if (cut != f)
                return fail(qPrintable(QStringLiteral("cut into clusters: ") + shown(cut)));
        }
    }

    // Damage cases by hand: what is handed out, whole and raw.
    void damagedPieces_data() {
        using zora::testing::recordText;
        const QByteArray a = recordText("00001", "1", "0123");
        const QByteArray b = recordText("00002", "P", "0000");
        // c starts with a semicolon in its number field, and aLF has its final LF replaced by 'X'.
        const QByteArray c = recordText(";0003", "2", "0340");
        QByteArray aLF = a;
        aLF[kRecordLength - 1] = 'X';
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::addColumn<QList<QByteArray>>("damaged");
        QTest::addColumn<QList<int>>("recordsBefore");
        // recordsBefore is how many records were handed out before each damaged piece. Here a
        // comes out, then the 28 bytes left of b form a piece with 1 record before it.
        QTest::newRow("byte dropped in the middle record")
            << a + b.left(9) + b.mid(10) + c + "FIM\r\n"
            << QList<QByteArray>{a, c} << QList<QByteArray>{b.left(9) + b.mid(10)} << QList<int>{1};
        QTest::newRow("byte added in the first record")
            << a.left(3) + "7" + a.mid(3) + b + c + "F" << QList<QByteArray>{b, c}
            << QList<QByteArray>{a.left(3) + "7" + a.mid(3)} << QList<int>{0};
        QTest::newRow("CR dropped") << a.left(27) + a.mid(28) + b + "F" << QList<QByteArray>{b}
                                    << QList<QByteArray>{a.left(27) + "\n"} << QList<int>{0};
        QTest::newRow("LF dropped") << a + b.left(28) + c + "F" << QList<QByteArray>{a, c}
                                    << QList<QByteArray>{b.left(28)} << QList<int>{1};
        QTest::newRow("LF changed") << aLF + b + "F" << QList<QByteArray>{b} << QList<QByteArray>{aLF}
                                    << QList<int>{0};
        QTest::newRow("LF changed in the last record")
            << b + aLF + "FIM\r\n"
            << QList<QByteArray>{b} << QList<QByteArray>{aLF} << QList<int>{1};
        QTest::newRow("garbage line between records") << a + "#%&\r\n" + b + "F" << QList<QByteArray>{a, b}
                                                      << QList<QByteArray>{"#%&\r\n"} << QList<int>{1};
        // Bare CR or LF between records is skipped silently rather than reported as damage.
        QTest::newRow("stray line ends between records: nothing damaged")
            << "\n" + a + "\r\n" + b + "\r" + c + "F" << QList<QByteArray>{a, b, c} << QList<QByteArray>{}
            << QList<int>{};
        QTest::newRow("lead-in that begins with a line end")
            << "\r\n:N000000" + a + b + "F" << QList<QByteArray>{a, b} << QList<QByteArray>{} << QList<int>{};
        // A lead-in one byte short swallows the record after it into a single damaged piece.
        QTest::newRow("byte dropped in the lead-in costs its record")
            << "01:N00001" + a + b + "F" << QList<QByteArray>{b} << QList<QByteArray>{"01:N00001" + a}
            << QList<int>{0};
    }
    void damagedPieces() {
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, records);
        QFETCH(QList<QByteArray>, damaged);
        QFETCH(QList<int>, recordsBefore);
        RecordFramer framer;
        framer.Reset();
        // The whole stream goes in as one Feed, so the framer's counters must match this one
        // result.
        const RecordFramer::Result r = framer.Feed(stream);
        QCOMPARE(r.records, records);
        QList<QByteArray> pieces;
        QList<int> before;
        for (const auto& d : r.damaged) {
            pieces << d.bytes;
            before << d.recordsBefore;
        }
        QCOMPARE(pieces, damaged);
        QCOMPARE(before, recordsBefore);
        QVERIFY(r.endSeen);
        QCOMPARE(framer.RecordCount(), int(records.size()));
        QCOMPARE(framer.DamagedCount(), int(damaged.size()));
    }

    // The line goes quiet before the end: what was held comes out as one damaged piece.
    void flushHandsOutWhatIsHeld_data() {
        using zora::testing::recordText;
        const QByteArray a = recordText("00001", "1", "0123");
        const QByteArray b = recordText("00002", "P", "0000");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("records");
        QTest::addColumn<QList<QByteArray>>("flushed");
        // Only a cut inside a record or a piece leaves bytes to flush; a cut on a boundary flushes
        // nothing.
        QTest::newRow("cut on a boundary") << a + b << 2 << QList<QByteArray>{};
        QTest::newRow("cut inside a record") << a + b.left(11) << 1 << QList<QByteArray>{b.left(11)};
        QTest::newRow("cut inside a damaged piece")
            << a.left(15) + b.left(20) << 0 << QList<QByteArray>{a.left(15) + b.left(20)};
        QTest::newRow("cut after the lead-in")
            << QByteArray("01:N000001") << 0 << QList<QByteArray>{"01:N000001"};
    }
    void flushHandsOutWhatIsHeld() {
        QFETCH(QByteArray, stream);
        QFETCH(int, records);
        QFETCH(QList<QByteArray>, flushed);
        RecordFramer framer;
        framer.Reset();
        QCOMPARE(framer.Feed(stream).records.size(), records);
        const RecordFramer::Result r = framer.Flush();
        QList<QByteArray> pieces;
        for (const auto& d : r.damaged)
            pieces << d.bytes;
        QCOMPARE(pieces, flushed);
        // Flush empties the held bytes; a new record is then framed without another Reset.
        QCOMPARE(framer.PendingSize(), qsizetype(0));
        QVERIFY(!r.endSeen);
        // framing starts afresh
        const QByteArray next = zora::testing::recordText("00009", "R", "0000");
        QCOMPARE(framer.Feed(next).records, QList<QByteArray>{next});
    }

    // Noise without line ends is handed out in bounded pieces; a record after it is framed.
    void noiseIsHandedOutInBoundedPieces() {
        QRandomGenerator rng(5);
        QByteArray noise;
        // Noise has no CR, LF or F, so nothing in it can close a piece or end the stream. Its
        // length, more than three times kMaxDamagedPiece, forces pieces to be closed by size.
        while (noise.size() < 3 * RecordFramer::kMaxDamagedPiece + 100) {
            const char c = char(rng.bounded(256));
            if (c != '\r' && c != '\n' && c != 'F')
                noise += c;
        }
        const QByteArray a = zora::testing::recordText("00001", "1", "0123");
        RecordFramer framer;
        framer.Reset();
        QByteArray handedOut;
        qsizetype mostHeld = 0;
        // The three cuts split the noise into four clusters.
        for (const QByteArray& c : cutAt(noise, {1000, 5000, 9000})) {
            for (const auto& d : framer.Feed(c).damaged) {
                QVERIFY(d.bytes.size() <= RecordFramer::kMaxDamagedPiece);
                handedOut += d.bytes;
            }
            // The bytes held between Feeds must stay within the piece limit as well.
            mostHeld = std::max(mostHeld, framer.PendingSize());
        }
        QVERIFY(mostHeld <= RecordFramer::kMaxDamagedPiece);
        const RecordFramer::Result r = framer.Feed("\r\n" + a + "F");
        QCOMPARE(r.records, QList<QByteArray>{a});
        QVERIFY(r.endSeen);
        for (const auto& d : r.damaged)
            handedOut += d.bytes;
        // Every noise byte comes out exactly once and in order, with the closing CR LF attached to
        // the last piece.
        QCOMPARE(handedOut, noise + "\r\n");
    }

    // Reset drops partial bytes. After an F, the rest of that Feed and any later Feed are ignored
    // and nothing is left to flush. A second Reset clears Ended and RecordCount.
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
        QVERIFY(framer.Flush().damaged.isEmpty());
        framer.Reset();
        QVERIFY(!framer.Ended());
        QCOMPARE(framer.RecordCount(), 0);
        QCOMPARE(framer.Feed(a).records, QList<QByteArray>{a});
    }
};

QTEST_APPLESS_MAIN(TestRecordFramer)
#include "test_record_framer.moc"
