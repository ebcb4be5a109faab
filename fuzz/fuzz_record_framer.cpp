// The record framer on any bytes, cut into clusters anywhere, and on valid streams from the
// simulated instrument with one byte dropped, added or changed.
#include "fuzz/input.h"
#include "records/recordframer.h"
#include "records/testrecord.h"
#include "tools/simulator/memory.h"

#include <QList>

#include <algorithm>

using namespace zora;
using zora::fuzz::check;

namespace {

// What framing a stream produced: whole records, damaged pieces and the number of end markers
// seen. The members are compared one by one, so two framings of the same bytes can be checked
// equal.
struct Framed {
    QList<QByteArray> records;
    QList<QByteArray> damaged;
    int ends = 0;
    bool operator==(const Framed&) const = default;
};

Framed frame(const QByteArray& stream, QList<qsizetype> cuts) {
    std::sort(cuts.begin(), cuts.end());
    RecordFramer framer;
    framer.Reset();
    Framed out;
    qsizetype from = 0;
    // The stream's length as the last cut makes sure the tail after the highest cut is fed.
    cuts << stream.size();
    for (qsizetype c : cuts) {
        c = std::clamp(c, from, stream.size());
        const RecordFramer::Result r = framer.Feed(stream.mid(from, c - from));
        from = c;
        out.records += r.records;
        for (const auto& d : r.damaged)
            out.damaged << d.bytes;
        out.ends += r.endSeen ? 1 : 0;
        // Checked after every slice: the bytes held between feeds must stay below the longest
        // damaged piece plus a margin.
        check(framer.PendingSize() < RecordFramer::kMaxDamagedPiece + 40, "held bytes stay bounded");
    }
    // Whatever is still held at the end can come out only as damaged pieces.
    for (const auto& d : framer.Flush().damaged)
        out.damaged << d.bytes;
    check(framer.PendingSize() == 0, "flush leaves nothing held");
    return out;
}

// Up to 15 cut positions, each from 0 to length inclusive, drawn from the input. A choice byte
// that is a multiple of 16 gives no cuts.
QList<qsizetype> cutsFrom(fuzz::Input& in, qsizetype length) {
    QList<qsizetype> cuts;
    const unsigned k = in.byte() % 16;
    for (unsigned i = 0; i < k; ++i)
        cuts << qsizetype(in.below(unsigned(length) + 1));
    return cuts;
}

void anyBytes(fuzz::Input& in) {
    // These bytes cover the count byte and the two bytes of each of at most 15 cuts, so the stream
    // is everything after them.
    const QByteArray cutChoice = in.take(33);
    const QByteArray stream = in.rest();
    fuzz::Input cutIn(reinterpret_cast<const std::uint8_t*>(cutChoice.constData()),
                      std::size_t(cutChoice.size()));
    const Framed whole = frame(stream, {});
    // The same bytes framed whole and framed in arbitrary slices must give identical results.
    check(frame(stream, cutsFrom(cutIn, stream.size())) == whole, "clusters change what is framed");
    check(whole.ends <= 1, "one end at most");
    // Counts the bytes handed out as records and as damaged pieces. The total can never exceed the
    // input, since no byte may be given out twice.
    qsizetype out = 0;
    for (const QByteArray& r : whole.records) {
        check(r.size() == kRecordLength && r.endsWith("\r\n") && r.indexOf('\n') == kRecordLength - 1,
              "a record is 29 characters ending in its only LF");
        out += r.size();
    }
    for (const QByteArray& d : whole.damaged) {
        check(!d.isEmpty() && d.size() <= RecordFramer::kMaxDamagedPiece, "damaged pieces are bounded");
        out += d.size();
    }
    check(out <= stream.size(), "nothing handed out twice");
}

// Indices into `sent` of the longest common subsequence of `out` and `sent`, ascending.
QList<int> InOrder(const QList<QByteArray>& out, const QList<QByteArray>& sent) {
    const qsizetype n = out.size(), m = sent.size();
    // Filled from the ends backwards. The extra row and column of zeros stand for empty suffixes,
    // so best[0][0] is the full subsequence length.
    QList<QList<int>> best(n + 1, QList<int>(m + 1, 0)); // best[i][j]: of out[i..] and sent[j..]
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            best[i][j] = out[i] == sent[j] ? best[i + 1][j + 1] + 1 : std::max(best[i + 1][j], best[i][j + 1]);
    QList<int> got;
    // Walks forward and takes a match whenever the heads are equal. Otherwise it skips on the side
    // that keeps the longer remaining subsequence. For example, out {A,X,B} against sent {A,B}
    // gives {0,1}.
    for (qsizetype i = 0, j = 0; i < n && j < m;) {
        if (out[i] == sent[j]) {
            got << int(j);
            ++i, ++j;
        } else if (best[i + 1][j] >= best[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return got;
}

// Builds a valid memory of up to 20 simulated records, optionally behind a lead-in and always
// followed by the end line. It then drops, inserts or changes exactly one byte and checks that
// only records near that byte are lost or altered.
void oneByteDamaged(fuzz::Input& in) {
    const int count = int(in.byte() % 21); // 0: an empty memory, the end right after any lead-in
    const bool leadIn = in.byte() & 1;
    QByteArray stream = leadIn ? "01:N000001" : "";
    QList<QByteArray> records;
    QList<qsizetype> starts;
    for (int i = 0; i < count; ++i) {
        sim::RecordFields f;
        f.number = i + 1;
        f.manual = in.byte() % 5 == 0;
        f.kind = "PNR012"[in.byte() % 6];
        f.value = int(in.below(10000));
        f.hour = int(in.byte() % 24);
        f.minute = int(in.byte() % 60);
        f.day = 1 + int(in.byte() % 28);
        f.month = 1 + int(in.byte() % 12);
        f.year = 2000 + int(in.byte() % 100);
        const std::string r = sim::makeRecord(f);
        // Each record's offset in the undamaged stream, used to map a damaged offset back to its
        // record.
        starts << stream.size();
        records << QByteArray(r.data(), qsizetype(r.size()));
        stream += records.last();
    }
    // Offsets from endAt on belong to the end line, not to a record.
    const qsizetype endAt = stream.size();
    stream += "FIM\r\n";

    const unsigned kind = in.byte() % 3; // drop, insert, change
    // An insertion may also go after the last byte, so its range has one more position.
    const qsizetype at = qsizetype(in.below(unsigned(stream.size()) + (kind == 1 ? 1 : 0)));
    const char byte = char(in.byte());
    QByteArray damaged = stream;
    if (kind == 0)
        damaged.remove(at, 1);
    else if (kind == 1)
        damaged.insert(at, byte);
    else
        damaged[at] = byte;

    // a lead-in belongs to what follows it: the first record, or the end of an empty memory
    const auto unitOf = [&](qsizetype o) {
        if (o >= endAt || count == 0)
            return -1;
        int u = 0;
        // Finds the last record starting at or before o. An offset inside the lead-in stays at
        // record 0, since the search starts there.
        while (u + 1 < count && starts[u + 1] <= o)
            ++u;
        return u;
    };
    QList<int> touched;
    bool endTouched = false;
    // An inserted byte sits between at-1 and at, so both neighbours count as touched. A drop or a
    // change touches only at.
    for (qsizetype o : kind == 1 ? QList<qsizetype>{at - 1, at} : QList<qsizetype>{at}) {
        if (o < 0 || o >= stream.size())
            continue;
        const int u = unitOf(o);
        if (u < 0)
            endTouched = endTouched || o == endAt || (count == 0 && o < endAt);
        else if (!touched.contains(u))
            touched << u;
    }

    const Framed f = frame(damaged, cutsFrom(in, damaged.size()));
    check(f == frame(damaged, {}), "clusters change what is framed in a damaged stream");
    // Records come out in order: the sent ones found are the longest run of them, in order, among
    // what came out; the rest came out altered. (Taking the first equal record greedily would
    // miss that an altered record may equal a later one: the generator repeats records.)
    const QList<int> got = InOrder(f.records, records);
    // Records that came out but are not part of the in-order match with the sent ones count as
    // altered.
    const int altered = int(f.records.size() - got.size());
    check(altered <= touched.size(), "only touched records come out altered");
    // A written or inserted 'F' may begin an end line too early. When an end was then seen,
    // records after the first touched one may be missing without fault.
    const bool endedEarly = byte == 'F' && kind != 0 && f.ends == 1;
    const int firstTouched = touched.isEmpty() ? count : touched.first();
    for (int i = 0; i < count; ++i)
        check(touched.contains(i) || got.contains(i) || (endedEarly && i > firstTouched),
              "an untouched record is lost");
    const bool touchedLost =
        std::any_of(touched.begin(), touched.end(), [&](int i) { return !got.contains(i); });
    // A touched record that went missing must be accounted for by an altered record, a damaged
    // piece or an early end.
    check(!touchedLost || altered > 0 || !f.damaged.isEmpty() || endedEarly,
          "a record vanished without a word");
    // Unless the damage landed on the end line itself, the end must still be recognised.
    check(f.ends == 1 || endTouched, "the end is seen");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // The first byte picks the test: arbitrary bytes, or a valid stream with one damaged byte.
    if (in.byte() % 2 == 0)
        anyBytes(in);
    else
        oneByteDamaged(in);
    return 0;
}
