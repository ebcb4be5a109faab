// ZORA beside a simulated instrument: the simulator plays the breathalyzer on a
// pseudo-terminal, listed first among the USB adapters, so that every operation can be
// tried without hardware. The access password is printed at start.

#include "app/application.h"
#include "platform/gui/gui_seams.h"
#include "platform/system_seams.h"
#include "serial/serialport.h"
#include "tools/simulator/simulator.h"

#include <QApplication>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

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

// The smoke run's proof that the program came up beside its instrument: the program's own
// serial port opens the simulated line and the instrument answers the identification request.
bool InstrumentAnswers(zora::Application& program, const QString& port, QTextStream& out) {
    zora::TSerialPort& serial = program.SerialPort1();
    serial.SetCommPort(port);
    serial.SetBaudRate(9600);
    serial.SetActive(true);
    if (!serial.Active()) {
        out << "smoke: FAILED: the simulated instrument's port " << port << " did not open\n";
        return false;
    }
    QEventLoop wait;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &wait, &QEventLoop::quit);
    QObject::connect(&serial, &zora::TSerialPort::OnRxClusterEvent, &wait, &QEventLoop::quit);
    serial.SendText(QByteArrayLiteral("E"));
    giveUp.start(10000);
    if (serial.FirstClusterSize() < 0)
        wait.exec();
    const QByteArray answer = serial.TakeClusterText();
    serial.SetActive(false);
    if (answer.isEmpty()) {
        out << "smoke: FAILED: the simulated instrument did not answer on " << port << '\n';
        return false;
    }
    out << "smoke: instrument on " << port << " answered: " << answer.trimmed() << '\n';
    return true;
}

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
    const zora::GuiSeams gui;
    zora::Seams seams = gui.seams();
    seams.portList = &ports;
    const QString port = QString::fromStdString(instrument.devicePath());
    const int rc = zora::RunZora(app, seams, [&port](zora::Application& program, QTextStream& out) {
        return InstrumentAnswers(program, port, out);
    });
    instrument.stop();
    return rc;
}
