#include "records/recordframer.h"

#include "records/testrecord.h"

#include <algorithm>

namespace zora {

namespace {
constexpr int kLeadInLength = 10;
constexpr int kStartLength = 4; // enough to see ":" and "N" in the third and fourth places
} // namespace

void RecordFramer::Reset() {
    record_.clear();
    leadInLeft_ = 0;
    startJudged_ = false;
    ended_ = false;
}

RecordFramer::Result RecordFramer::Feed(const QByteArray& piece) {
    Result result;
    if (ended_)
        return result;

    qsizetype pos = 0;
    const qsizetype n = piece.size();
    while (pos < n) {
        if (leadInLeft_ > 0) {
            const qsizetype k = std::min<qsizetype>(leadInLeft_, n - pos);
            leadInLeft_ -= int(k);
            pos += k;
            continue;
        }
        if (record_.isEmpty() && piece.at(pos) == 'F') {
            ended_ = true;
            startJudged_ = false;
            result.endSeen = true;
            return result;
        }
        const qsizetype want = startJudged_ ? kRecordLength : kStartLength;
        const qsizetype k = std::min(want - record_.size(), n - pos);
        record_.append(piece.constData() + pos, k);
        pos += k;
        if (record_.size() < want)
            break;
        if (!startJudged_) {
            startJudged_ = true;
            if (record_.at(2) == ':' && record_.at(3) == 'N') {
                leadInLeft_ = kLeadInLength - kStartLength;
                record_.clear();
            }
            continue;
        }
        result.records.append(record_);
        record_.clear();
        startJudged_ = false;
    }
    return result;
}

} // namespace zora
