// ZORA beside a simulated instrument: the simulator plays the breathalyzer on a
// pseudo-terminal, listed first among the USB adapters, so that every operation can be
// tried without hardware. The access password is printed at start.

#include "platform/seams.h"
#include "platform/system_seams.h"
#include "session/gui/application.h"
#include "tools/simulator/simulator.h"

#include <QApplication>

#include <cstdio>

namespace {

class DemoPortList final : public zora::IPortList {
public:
    explicit DemoPortList(QString simulated) : simulated_(std::move(simulated)) {}
    QList<zora::SerialPortEntry> SerialPorts() override {
        QList<zora::SerialPortEntry> ports{{simulated_, true}};
        ports += system_.SerialPorts();
        return ports;
    }

private:
    QString simulated_;
    zora::SystemPortList system_;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zora::sim::SimulatorConfig config;
    config.recordCount = 120;
    config.seed = 2026;
    zora::sim::Simulator instrument(config);
    if (!instrument.start()) {
        std::fprintf(stderr, "zora-demo: the simulated instrument did not start: %s\n",
                     instrument.error().c_str());
        return 1;
    }
    std::printf("Simulated instrument on %s (choose \"Conexão USB\"); access password %s\n",
                instrument.devicePath().c_str(), config.accessPassword.c_str());
    std::fflush(stdout);
    DemoPortList ports(QString::fromStdString(instrument.devicePath()));
    zora::seams().portList = &ports;
    const int rc = zora::RunZora(app);
    instrument.stop();
    return rc;
}
