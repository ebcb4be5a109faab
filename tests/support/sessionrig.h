#pragma once
// The session controller over a scripted line, driven as the windows and the timers drive it:
// the identification answered, then a download's answers fed one receive poll each. Prompts
// are recorded; the report goes where the recorded save dialog says. Given a store, every
// download is kept in an archive over it, as the program keeps it.
// Links zora_session and zora_archive.

#include "archive/downloadarchive.h"
#include "records/testreport.h"
#include "session/sessioncontroller.h"
#include "support/fakes.h"
#include "support/wirerecord.h"

#include <QTemporaryDir>

#include <memory>

namespace zora::test {

struct SessionRig {
    QTemporaryDir dir;
    FakeSerialLink port;
    FakeSessionView view;
    RecordingSeams prompts;
    SessionController c{port, view, prompts.seams()};
    std::unique_ptr<DownloadArchive> archive;

    SessionRig() = default;
    explicit SessionRig(std::unique_ptr<IArchiveStore> store) { Start(std::move(store)); }

    // The port opened and the identification answered; the downloads kept in an archive over
    // `store` when there is one.
    void Start(std::unique_ptr<IArchiveStore> store = nullptr) {
        if (store) {
            archive = std::make_unique<DownloadArchive>(std::move(store), prompts.seams());
            c.SetRecorder(archive.get());
        }
        port.SetActive(true);
        c.RequestIdentification();
        port.queueAnswer("SIMULAD SN:000001V1.00 H1.00\r\n");
        c.TimerRXTimer();
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // "D" answered with the total, then the record-count window's delay armed the transfer.
    void startTransfer(const QByteArray& totalAnswer, std::int32_t lineErrors = 0) {
        c.RequestDownload();
        feed(totalAnswer, lineErrors);
        for (int i = 0; i < 3; ++i)
            c.TimernumeroTimer();
    }
    void feed(const QByteArray& piece, std::int32_t lineErrors = 0) {
        port.queueAnswer(piece, lineErrors);
        c.TimerRXTimer();
    }
    // Silence while the transfer still waits, until the time-out ends it.
    void timeOut() {
        for (int t = 0; t < 5 && port.Active() && c.TimerRX().isActive(); ++t)
            c.TimertoutTimer();
    }
    // A whole download of n tests in one piece; the report goes to `report` when given.
    QByteArray download(int n, const QString& report) {
        prompts.saveNames = report.isEmpty() ? QStringList{} : QStringList{report};
        startTransfer(QByteArray::number(n).rightJustified(5, '0') + "\r\n");
        QByteArray stream;
        for (int i = 1; i <= n; ++i)
            stream += wireRecord(i, "PN0123R"[i % 7], "0123");
        feed(stream + "FIM\r\n");
        return stream;
    }
    // The report the program must write for the records the controller holds, under the
    // rig's identification, the date its view gives and the recorded clock.
    QByteArray expectedReport(int total) {
        const ReportHeader h{"SIMULAD", "000001", "V1.00", "H1.0", "12/12/2026", "09:05:07"};
        TestRecordTable copy = c.records();
        return BuildTestReport(h, copy, total);
    }
};

} // namespace zora::test
