/*
 * Reads at once on a full cluster, a read request or a closing line error; otherwise reads only
 * after the line stays quiet past a limit that grows with the bytes waiting.
 */
#include "serial/clusterrule.h"

namespace zora {

ClusterDecision DecideCluster(const ClusterRuleInput& in) {
    if (in.waiting == 0)
        return ClusterDecision::LineQuiet;
    if (in.readRequest || in.waiting >= in.clusterSize || (in.lineErrors & kClusterClosingErrors))
        return ClusterDecision::Read;
    // 100 bytes waiting: 100 * 1100 / 1000 = 110, plus 250, gives a 360 ms limit.
    const double limitMs = double(in.waiting) * in.charDelayUs / 1000.0 + in.extraDelayMs;
    // A clock earlier than quietSinceMs counts as no quiet time at all.
    const double quietMs = in.nowMs >= in.quietSinceMs ? double(in.nowMs - in.quietSinceMs) : 0.0;
    return quietMs > limitMs ? ClusterDecision::Read : ClusterDecision::Wait;
}

} // namespace zora
