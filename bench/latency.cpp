// Reply latency through the whole program: from the instrument's last byte of an answer to the
// first paint of the label that shows it, for the identification ("E") and the instrument's
// clock ("H"), one of each per communication with a simulated instrument at 9600 baud.
//
//   bench_latency [--samples N, default 10]
//
// Prints RESULT lines latency.identification_ms and latency.clock_ms, one per sample, and the
// part of each spent until the serial port queued the answer (latency.*_queued_ms: the cluster
// rule's wait; the rest is the session's 100 ms receive poll and the paint). Exits 2 when a
// communication went wrong.

#include "app/communication.h"
#include "bench/driver.h"
#include "dialogs/tformrelogio.h"
#include "app/tformdados1.h"
#include "session/texts.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>

#include <algorithm>

using namespace zora;
using namespace zora::bench;

namespace {

QLabel* label(QWidget* window, const char* name) {
    return window->findChild<QLabel*>(QLatin1String(name));
}

// When the instrument finished sending the first piece after `from` that matches.
std::optional<Clock::time_point> sentAt(const sim::Simulator& instrument, std::size_t from,
                                        const QRegularExpression& pattern) {
    const std::vector<sim::Received> sent = instrument.sent();
    for (std::size_t i = from; i < sent.size(); ++i) {
        if (pattern.match(QString::fromLatin1(sent[i].bytes.c_str())).hasMatch())
            return sent[i].at;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenUnlessSet();
    QApplication app(argc, argv);
    useProgramLog();
    const int samples = argc > 2 && QByteArray(argv[1]) == "--samples" ? std::max(1, std::atoi(argv[2])) : 10;

    sim::Simulator instrument;
    if (!instrument.start())
        return invalidRun(QStringLiteral("simulator: ") + QString::fromStdString(instrument.error()));
    test::Program p(instrument);
    QLabel* clockLabel = label(p.windows().FormRelogio, "Label_datahora");
    PaintLog identPaints(label(p.windows().FormDados1, "Label_mod"));
    PaintLog clockPaints(clockLabel);
    std::vector<Clock::time_point> queued; // clusters, as the main thread learns of them
    QObject::connect(&p.port(), &TSerialPort::OnRxClusterEvent, [&] { queued.push_back(Clock::now()); });
    const auto queuedAfter = [&](Clock::time_point t) {
        const auto it = std::lower_bound(queued.begin(), queued.end(), t);
        return it == queued.end() ? std::optional<Clock::time_point>() : *it;
    };
    const QRegularExpression identAnswer(QStringLiteral("^SIMULAD"));
    const QRegularExpression clockAnswer(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\d\\d/\\d\\d/\\d{4}"));

    for (int i = 0; i < samples; ++i) {
        identPaints.clear();
        clockPaints.clear();
        queued.clear();
        p.prompts.confirmAnswers = {true};
        const std::size_t from = instrument.sent().size();

        test::ScriptedOperator op(60000);
        queueStart(op, p);
        test::scriptPassword(op);
        op.on(QStringLiteral("TFormRelogio"), [&](QWidget* w) {
            waitFor([&] { return !clockLabel->text().isEmpty(); }, 10000);
            runFor(50); // let the label be drawn before the window goes
            test::click(w, QStringLiteral("BackButton"));
        });
        op.on(QStringLiteral("TFormOpcoes"), [&](QWidget* menu) {
            test::pick(menu, 2);
            test::pick(menu, 6);
        });
        p.main().Iniciar1Click();
        if (!op.unexpected.isEmpty() || p.prompts.messages.contains(texts::Timeout))
            return invalidRun(QStringLiteral("communication %1 went wrong").arg(i + 1));

        const auto identSent = sentAt(instrument, from, identAnswer);
        const auto clockSent = sentAt(instrument, from, clockAnswer);
        const auto identShown = identSent ? identPaints.firstShownAfter(*identSent) : std::nullopt;
        const auto clockShown = clockSent ? clockPaints.firstShownAfter(*clockSent) : std::nullopt;
        const auto identQueued = identSent ? queuedAfter(*identSent) : std::nullopt;
        const auto clockQueued = clockSent ? queuedAfter(*clockSent) : std::nullopt;
        if (!identShown || !clockShown || !identQueued || !clockQueued)
            return invalidRun(
                QStringLiteral("communication %1: the %2 was never shown")
                    .arg(i + 1)
                    .arg(identShown ? QStringLiteral("clock") : QStringLiteral("identification")));
        result("latency.identification_ms", toMs(identShown->at - *identSent));
        result("latency.clock_ms", toMs(clockShown->at - *clockSent));
        result("latency.identification_queued_ms", toMs(*identQueued - *identSent));
        result("latency.clock_queued_ms", toMs(*clockQueued - *clockSent));
    }
    return 0;
}
