#include "records/recordframer.h"

#include "records/testrecord.h"

#include <algorithm>

namespace zora {

namespace {
constexpr qsizetype kLeadInLength = 10;
constexpr qsizetype kStartLength = 4; // enough to see ":" and "N" in the third and fourth places

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}
} // namespace

void RecordFramer::Reset() {
    buffer_.clear();
    inStep_ = true;
    scanFrom_ = 0;
    damagedEnd_ = 0;
    ended_ = false;
    records_ = 0;
    damaged_ = 0;
}

// What starts at `at`, judged as soon as the bytes that decide it are there. A record holds
// no LF before its own line end, so one that does is damaged before its 29th byte arrives;
// without that, a damaged last record would wait for bytes that never come.
RecordFramer::Judgement RecordFramer::Judge(qsizetype at) const {
    Judgement j;
    const qsizetype available = buffer_.size() - at;
    if (available < 1)
        return j;
    const char first = buffer_.at(at);
    if (first == 'F') {
        j.verdict = Verdict::End;
        return j;
    }
    // a lead-in may itself begin with a line end, so it is looked for first
    const bool leadInKnown = available >= kStartLength || (available >= 3 && buffer_.at(at + 2) != ':');
    if (!leadInKnown)
        return j;
    if (available >= kStartLength && buffer_.at(at + 2) == ':' && buffer_.at(at + 3) == 'N') {
        j.leadIn = kLeadInLength;
        if (available <= j.leadIn)
            return j;
        // an empty memory: the lead-in and then the end, with no record between them
        if (buffer_.at(at + j.leadIn) == 'F') {
            j.verdict = Verdict::End;
            return j;
        }
    } else if (isLineEnd(first)) {
        j.verdict = Verdict::LineEnd;
        return j;
    }
    const qsizetype record = at + j.leadIn;
    const qsizetype seen = std::min(buffer_.size(), record + kRecordLength - 1);
    if (record < seen &&
        std::find(buffer_.cbegin() + record, buffer_.cbegin() + seen, '\n') != buffer_.cbegin() + seen) {
        j.verdict = Verdict::Bad;
        return j;
    }
    const qsizetype unit = j.leadIn + kRecordLength;
    if (available < unit)
        return j;
    const bool endsInCrLf = buffer_.at(at + unit - 2) == '\r' && buffer_.at(at + unit - 1) == '\n';
    j.verdict = endsInCrLf ? Verdict::Record : Verdict::Bad;
    return j;
}

void RecordFramer::HandOutDamaged(Result& result, qsizetype from, qsizetype length) {
    if (length <= 0)
        return;
    result.damaged.append(DamagedPiece{buffer_.mid(from, length), records_});
    ++damaged_;
}

RecordFramer::Result RecordFramer::Feed(const QByteArray& bytes) {
    Result result;
    if (ended_)
        return result;
    buffer_.append(bytes);
    Run(result);
    return result;
}

void RecordFramer::Run(Result& result) {
    // Bytes before `pos` have been handed out or dropped; they are cut off once at the end
    // rather than at every record.
    qsizetype pos = 0;
    while (!ended_) {
        if (inStep_) {
            const Judgement j = Judge(pos);
            if (j.verdict == Verdict::NeedMore)
                break;
            if (j.verdict == Verdict::LineEnd) {
                ++pos; // a stray line end between records
                continue;
            }
            if (j.verdict == Verdict::End) {
                ended_ = true;
                result.endSeen = true;
                break;
            }
            const qsizetype unit = j.leadIn + kRecordLength;
            if (j.verdict == Verdict::Record) {
                result.records.append(buffer_.mid(pos + j.leadIn, kRecordLength));
                ++records_;
                pos += unit;
                continue;
            }
            inStep_ = false;
            scanFrom_ = pos + 1;
            damagedEnd_ = pos + unit;
        }
        if (!FindStep(result, pos))
            break;
    }

    if (ended_) {
        buffer_.clear();
        return;
    }
    buffer_.remove(0, pos);
    scanFrom_ -= pos;
    damagedEnd_ -= pos;
}

// Out of step: the damaged piece starts at `pos`. Looks for the first place after it where a
// record or the end can start; when there is one, hands the piece out and moves `pos` there.
bool RecordFramer::FindStep(Result& result, qsizetype& pos) {
    const qsizetype n = buffer_.size();
    qsizetype q = scanFrom_;
    for (; q <= n; ++q) {
        if (q - pos >= kMaxDamagedPiece) {
            HandOutDamaged(result, pos, kMaxDamagedPiece);
            pos += kMaxDamagedPiece;
        }
        if (!isLineEnd(buffer_.at(q - 1)) && q != damagedEnd_)
            continue;
        const Verdict v = Judge(q).verdict;
        if (v == Verdict::NeedMore)
            break;
        if (v == Verdict::Bad || v == Verdict::LineEnd)
            continue;
        HandOutDamaged(result, pos, q - pos);
        pos = q;
        inStep_ = true;
        return true;
    }
    scanFrom_ = std::min(q, n); // where the next bytes resume the search
    return false;
}

RecordFramer::Result RecordFramer::Flush() {
    Result result;
    if (ended_)
        return result;
    HandOutDamaged(result, 0, buffer_.size());
    buffer_.clear();
    inStep_ = true;
    scanFrom_ = 0;
    damagedEnd_ = 0;
    return result;
}

QList<QByteArray> FrameWholeStream(const QByteArray& stream, const QList<StreamSpan>& setAside) {
    RecordFramer framer;
    QList<QByteArray> records;
    qsizetype at = 0;
    for (const StreamSpan& span : setAside) {
        if (span.offset < at || span.offset + span.length > stream.size())
            continue; // not a piece of this stream
        records += framer.Feed(stream.mid(at, span.offset - at)).records;
        framer.Flush();
        at = span.offset + span.length;
    }
    records += framer.Feed(stream.mid(at)).records;
    return records;
}

} // namespace zora
