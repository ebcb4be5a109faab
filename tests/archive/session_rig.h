#pragma once
// The session controller over a scripted line, keeping its downloads in the archive given: a
// download as the program makes it, up to the report saved and the operator's messages.

#include "archive/downloadarchive.h"
#include "archive_rig.h"
#include "records/testreport.h"
#include "session/sessioncontroller.h"
#include "support/fakes.h"

#include <QTemporaryDir>

#include <memory>

namespace zora::test {

struct SessionRig {
    QTemporaryDir dir;
    FakeSerialLink port;
    FakeSessionView view;
    RecordingSeams prompts;
    ScopedSeams scoped{prompts.seams()};
    SessionController c{port, view};
    std::unique_ptr<DownloadArchive> archive;

    SessionRig() = default;
    explicit SessionRig(std::unique_ptr<IArchiveStore> store) { Start(std::move(store)); }
    void Start(std::unique_ptr<IArchiveStore> store) {
        archive = std::make_unique<DownloadArchive>(std::move(store));
        c.SetRecorder(archive.get());
        port.SetActive(true);
        c.RequestIdentification();
        port.queueAnswer("SIMULAD SN:000001V1.00 H1.00\r\n");
        c.TimerRXTimer();
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    void startTransfer(const QByteArray& totalAnswer) {
        c.RequestDownload();
        port.queueAnswer(totalAnswer);
        c.TimerRXTimer();
        for (int i = 0; i < 3; ++i)
            c.TimernumeroTimer();
    }
    void feed(const QByteArray& piece) {
        port.queueAnswer(piece);
        c.TimerRXTimer();
    }
    void timeOut() {
        for (int t = 0; t < 5 && port.Active(); ++t)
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
    QByteArray expectedReport(int total) {
        ReportHeader h{"SIMULAD", "000001", "V1.00", "H1.0", "12/12/2026", "09:05:07"};
        TestRecordTable copy = c.records();
        return BuildTestReport(h, copy, total);
    }
};

} // namespace zora::test
