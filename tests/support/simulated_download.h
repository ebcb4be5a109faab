#pragma once
// What the simulated instrument transmits for a download: the total's answer and the record
// stream, as its own code builds them. Links zora_simulator.

#include "tools/simulator/instrument.h"
#include "tools/simulator/memory.h"

#include <QByteArray>
#include <QList>

#include <chrono>

namespace zora::test {

struct SimulatedDownload {
    QByteArray totalAnswer; // the first thing sent after "D"
    QByteArray stream;      // [lead-in,] records, end piece
    QList<QByteArray> records;
};

inline QByteArray bytesOf(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

inline SimulatedDownload simulatedDownload(std::uint64_t seed, int count, bool leadIn,
                                           const std::string& endPiece = "FIM\r\n") {
    using namespace std::chrono_literals;
    sim::SimulatorConfig config;
    config.leadIn = leadIn;
    config.endPiece = endPiece;
    config.answerDelay = 0ms;
    const std::vector<std::string> memory = sim::generateRecords(seed, std::size_t(count));
    const auto t = sim::Clock::time_point{} + 100s;
    sim::Instrument inst(config, memory, t);
    inst.receive(config.accessPassword, t);
    inst.advance(t + 1s);
    inst.output().clear();
    inst.receive("D", t + 2s);
    inst.advance(t + 3s);

    SimulatedDownload d;
    for (const sim::Segment& s : inst.output()) {
        if (s.kind != sim::Segment::Kind::Bytes)
            continue;
        if (d.totalAnswer.isEmpty())
            d.totalAnswer = bytesOf(s.bytes);
        else
            d.stream += bytesOf(s.bytes);
    }
    for (const std::string& r : memory)
        d.records << bytesOf(r);
    return d;
}

} // namespace zora::test
