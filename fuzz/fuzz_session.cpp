// The session controller during a download, over a scripted line: clusters of any bytes (some
// with line errors), receive polls, time-out ticks and the record-count window's ticks in any
// order. Nothing may crash, and what the controller kept must agree with what it counts.
#include "fuzz/input.h"
#include "session/sessioncontroller.h"
#include "session/texts.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace zora;
using zora::fuzz::check;

namespace {

class KeptDownloads final : public IDownloadRecorder {
public:
    QList<DownloadLog> logs;
    std::optional<DownloadKey> DownloadEnded(const DownloadLog& log) override {
        logs.append(log);
        return DownloadKey{DownloadKey::Origin::Local, logs.size()};
    }
    void ReportWritten(const DownloadKey&, const ReportWrite&) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // the controller's timers need the main thread's event dispatcher
    static QCoreApplication app(*argc, *argv);
    // a time-out or a download's end in every other input: the log's lines would only slow the run
    QLoggingCategory::setFilterRules(QStringLiteral("zora.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    test::FakeSerialLink port;
    test::FakeSessionView view;
    test::RecordingSeams prompts; // no file names: every save dialog is cancelled
    SessionController c(port, view, prompts.seams());
    KeptDownloads kept;
    c.SetRecorder(&kept);

    port.SetActive(true);
    c.RequestIdentification();
    port.queueAnswer("SIMULAD SN:000001V1.00 H1.00\r\n");
    c.TimerRXTimer();
    c.RequestDownload();

    int steps = 0;
    while (!in.empty() && ++steps < 2000) {
        switch (in.below(5)) {
        case 0:
            port.queueAnswer(in.take(in.below(80)));
            break;
        case 1:
            port.queueAnswer(in.take(in.below(80)), std::int32_t(in.below(3)));
            break;
        case 2: // the timers fire only while they run
            if (c.TimerRX().isActive())
                c.TimerRXTimer();
            break;
        case 3:
            if (c.Timertout().isActive())
                c.TimertoutTimer();
            break;
        default: // the record-count window is open only while the communication runs
            if (port.Active())
                c.TimernumeroTimer();
            break;
        }
    }
    // the line goes quiet: the download ends one way or the other
    for (int t = 0; t < 700 && c.Timertout().isActive() && port.Active(); ++t)
        c.TimertoutTimer();

    check(c.values().recordsReceived == c.records().Count(), "every record counted is in the table");
    check(kept.logs.size() <= 1, "one download, kept once");
    if (kept.logs.isEmpty())
        return 0;
    const DownloadLog& log = kept.logs.first();
    check(log.records.size() == c.records().Count(), "every record in the table is kept");
    qsizetype from = 0;
    for (const QByteArray& r : log.records) {
        check(r.size() == 29 && r.endsWith("\r\n"), "records are whole");
        const qsizetype at = log.rawStream.indexOf(r, from);
        check(at >= 0, "records come from the stream, in order");
        from = at + r.size();
    }
    for (const StreamFault& f : log.faults) {
        check(!f.bytes.isEmpty(), "damaged pieces hold bytes");
        check(log.rawStream.mid(f.streamOffset, f.bytes.size()) == f.bytes, "damaged pieces stand where they arrived");
    }
    const bool timedOut = log.outcome == DownloadOutcome::TimedOut || log.outcome == DownloadOutcome::LineLost;
    if (timedOut) {
        bool said = false;
        for (const QString& m : prompts.messages)
            said = said || m.startsWith(texts::Timeout);
        check(said, "a time-out is said");
    }
    return 0;
}
