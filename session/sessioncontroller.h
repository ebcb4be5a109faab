#pragma once
// The session controller: the waiting half of the strict command/answer alternation with the
// instrument. A sender arms a wait (state, tick counter, tick limit, reply buffer, both
// timers) and sends; the receive poll (TimerRX, 100 ms) takes the oldest queued cluster and
// hands it to the handler of the awaited answer; the time-out tick (Timertout, 1 s) ends the
// communication when the counter reaches the limit.
//
// Ownership: the controller alone changes the session values. Windows ask for changes by the
// named operations of ISessionCommands (commands/sessioncommands.h), which it implements.
//
// Threading: everything here runs on the main thread, the timers included. The serial
// port's worker only queues clusters; each queue call takes the port's lock by itself.
// Message boxes run nested event loops in which both timers keep firing: the poll stops
// TimerRX before its messages (except after the clock is set, whose follow-up answer is
// handled by the nested poll).

#include "commands/sessioncommands.h"
#include "platform/seams.h"
#include "protocol.h"
#include "records/downloadlog.h"
#include "records/recordframer.h"
#include "records/testrecord.h"
#include "records/testreport.h"
#include "serial/seriallink.h"
#include "sessionvalues.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace zora {

class ISessionView;

class SessionController : public QObject, public ISessionCommands {
    Q_OBJECT

public:
    // The seams are copied: the objects they point at outlive the controller.
    SessionController(ISerialLink& port, ISessionView& view, const Seams& seams, QObject* parent = nullptr);

    // Read-only view of the session; only the operations below change it.
    const SessionValues& values() const { return v_; }
    const QTimer& TimerRX() const { return timerRx_; }
    const QTimer& Timertout() const { return timerTout_; }

    // Timer handlers.
    void TimerRXTimer();
    void TimertoutTimer();
    void StopTimers() override;
    void EndSession() override;

    // ---- the start chain of windows
    void BeginCommunication() override;
    bool ChainGoesOn() const override { return v_.continueFlag; }
    void StopStartChain() override;
    bool StartCommunication(const QString& portName) override;
    void RequestIdentification();
    // the wait rests on the password once the identification is in
    bool IdentificationArrived() const override { return v_.state == SessionState::Password; }
    void ShowIdentification() override;
    const Identification& identification() const { return ident_; }

    // ---- the options menu
    bool PasswordAccepted() const override { return v_.passwordAccepted; }
    void PasswordRefused() override;
    void ExtendWait(int ticks) override;
    void EndCommunication() override;
    // The time-out closed the port: nothing more is sent until a new communication starts.
    bool CommunicationOver() const override { return communicationOver_; }

    // Senders. Each discards what is still queued from earlier answers, then arms its wait.
    void SendPassword(const QByteArray& password) override;
    void SendEraseMemory() override;
    void SendReadClock() override;
    void SendSetClock() override;
    void SendNewPassword(const QByteArray& password) override;
    void SendOperatorName(const QByteArray& paddedName) override;
    void SendToggleDisplay() override;
    void SendEndCommunication(); // a bare "Q": nothing is awaited
    bool PrepareDownload() override;
    void RequestDownload();

    // Record-count window: activation takes the record total, the 400 ms tick arms the
    // record transfer on its third tick after that.
    QString RecordCountActivate();
    void TimernumeroTimer();

    const TestRecordTable& records() const { return table_; }

    // Where each download is kept when it ends, complete or not, before the save dialog
    // opens, and each report written for it. Optional; not owned.
    void SetRecorder(IDownloadRecorder* recorder) { recorder_ = recorder; }

private:
    // One handler per awaited answer; `text` is the cluster the poll took.
    using AnswerHandler = void (SessionController::*)(const QByteArray& text);
    static AnswerHandler HandlerFor(SessionState state);
    void OnIdentification(const QByteArray& text);
    void OnPasswordAnswer(const QByteArray& text);
    void OnEraseAnswer(const QByteArray& text);
    void OnSetClockAnswer(const QByteArray& text);
    void OnReadClockAnswer(const QByteArray& text);
    void OnNewPasswordAnswer(const QByteArray& text);
    void OnRecordTotal(const QByteArray& text);
    void OnOperatorNameAnswer(const QByteArray& text);
    void OnToggleDisplayAnswer(const QByteArray& text);
    void HandleRecordTransfer();
    RecordFramer::Result TakeStreamPiece(const QByteArray& piece);
    void KeepFramed(const RecordFramer::Result& got);
    // `at`: where the piece stands in the raw stream, when known (a piece set aside whole).
    void KeepFault(const QByteArray& bytes, int lineErrors, int recordsBefore,
                   std::optional<qsizetype> at = std::nullopt);
    int SalvageStream();
    void TellCountsAfterDownload();

    bool DropEmptyClusters();
    void OpenWithLineSettings();
    void TellInvalidPort();
    void Arm(SessionState state, int limit);
    void Send(const QByteArray& command, SessionState state, int limit);
    void SendWithValue(const QByteArray& command, const QByteArray& value, SessionState state, int limit);
    void EnableTimers();
    void DiscardQueued();
    void FinishDownload();
    void WriteTestReport();
    QString AskReportFile();
    void BeginDownloadLog();
    void EndDownloadLog(DownloadOutcome outcome);

    ISerialLink& port_;
    ISessionView& view_;
    const Seams seams_;
    SessionValues v_;
    QTimer timerRx_;
    QTimer timerTout_;
    Identification ident_;

    bool recordCountActivated_ = false;
    int delayCounter_ = 0;

    RecordFramer framer_;
    TestRecordTable table_;

    IDownloadRecorder* recorder_ = nullptr;
    QByteArray identAnswer_;         // the last identification answer, verbatim
    std::optional<DownloadLog> log_; // the download under way, until it ends
    std::optional<DownloadKey> archivedDownload_; // the recorder's key of the last download that ended
    int damagedPieces_ = 0;          // of the download under way or last ended
    qsizetype faultSearchFrom_ = 0;  // in the log's raw stream: where the next damaged piece can start
    bool communicationOver_ = false;
};

} // namespace zora
