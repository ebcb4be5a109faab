#pragma once
// When the worker reads the bytes waiting in the device as one cluster. Pure: the caller
// passes the clock.

#include <cstdint>

namespace zora {

struct ClusterRuleInput {
    std::uint32_t waiting = 0;      // bytes in the device's receive buffer
    std::uint64_t nowMs = 0;        // millisecond tick
    std::uint64_t quietSinceMs = 0; // when the buffer was last seen empty, or the last read ended
    std::uint32_t charDelayUs = 1100;
    std::uint16_t extraDelayMs = 250;
    std::uint16_t clusterSize = 3072;
    bool readRequest = false;
    std::uint32_t lineErrors = 0;
};

enum class ClusterDecision {
    LineQuiet, // nothing waiting: the quiet time starts now
    Wait,      // leave the bytes waiting
    Read,      // read everything waiting as one cluster
};

// Line errors that close a cluster at once: overflow, overrun, parity, framing, break.
inline constexpr std::uint32_t kClusterClosingErrors = 0x1F;

ClusterDecision DecideCluster(const ClusterRuleInput& in);

} // namespace zora
