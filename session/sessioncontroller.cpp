#include "sessioncontroller.h"

#include "platform/cp1252.h"
#include "serial/openfailuretext.h"
#include "sessionview.h"
#include "texts.h"

#include <QLoggingCategory>

namespace zora {
namespace {

Q_LOGGING_CATEGORY(lcSession, "zora.session", QtInfoMsg)

constexpr int kRecordTransferPause = 100; // ms after each piece of the record stream
constexpr int kSecondWritePause = 200;

// What the state awaits, for the log.
const char* AwaitedAnswer(SessionState state) {
    switch (state) {
    case SessionState::None:
        return "nothing";
    case SessionState::Identify:
        return "the identification";
    case SessionState::Password:
        return "the password's answer or the next operation";
    case SessionState::Erase:
        return "the erase's answer";
    case SessionState::SetClock:
        return "the clock setting's answer";
    case SessionState::ReadClock:
        return "the clock";
    case SessionState::NewPassword:
        return "the new password's answer";
    case SessionState::RecordTotal:
        return "the record total";
    case SessionState::RecordTransfer:
        return "the records";
    case SessionState::OperatorName:
        return "the operator name's answer";
    case SessionState::ToggleDisplay:
        return "the value display's answer";
    }
    return "?";
}

const char* OutcomeName(DownloadOutcome outcome) {
    switch (outcome) {
    case DownloadOutcome::Complete:
        return "complete";
    case DownloadOutcome::FewerThanAnnounced:
        return "fewer records than announced";
    case DownloadOutcome::TimedOut:
        return "timed out";
    case DownloadOutcome::InvalidTotal:
        return "invalid record total";
    case DownloadOutcome::LineLost:
        return "line lost";
    case DownloadOutcome::Interrupted:
        return "interrupted";
    }
    return "?";
}

} // namespace

SessionController::SessionController(ISerialLink& port, ISessionView& view, const Seams& seams, QObject* parent)
    : QObject(parent), port_(port), view_(view), seams_(seams) {
    timerRx_.setObjectName(QStringLiteral("TimerRX"));
    timerRx_.setInterval(100);
    timerTout_.setObjectName(QStringLiteral("Timertout"));
    timerTout_.setInterval(1000);
    connect(&timerRx_, &QTimer::timeout, this, &SessionController::TimerRXTimer);
    connect(&timerTout_, &QTimer::timeout, this, &SessionController::TimertoutTimer);
}

// ---------------------------------------------------------------------------------------
// Receive poll and time-out tick

// An empty cluster at the head would hide every later answer: drop it. Whether a cluster of
// at least one byte is waiting.
bool SessionController::DropEmptyClusters() {
    std::int32_t size = port_.FirstClusterSize();
    while (size == 0) {
        port_.TakeClusterText();
        size = port_.FirstClusterSize();
    }
    return size > 0;
}

void SessionController::TimerRXTimer() {
    if (!DropEmptyClusters())
        return;
    // the state as it was when the poll began: a handler that sets another leaves it to later polls
    const SessionState state = v_.state;
    if (state == SessionState::RecordTransfer) {
        HandleRecordTransfer();
        return;
    }
    v_.tickCounter = 0;
    const QByteArray text = port_.TakeClusterText();
    if (const AnswerHandler handle = HandlerFor(state))
        (this->*handle)(text);
}

SessionController::AnswerHandler SessionController::HandlerFor(SessionState state) {
    switch (state) {
    case SessionState::Identify:
        return &SessionController::OnIdentification;
    case SessionState::Password:
        return &SessionController::OnPasswordAnswer;
    case SessionState::Erase:
        return &SessionController::OnEraseAnswer;
    case SessionState::SetClock:
        return &SessionController::OnSetClockAnswer;
    case SessionState::ReadClock:
        return &SessionController::OnReadClockAnswer;
    case SessionState::NewPassword:
        return &SessionController::OnNewPasswordAnswer;
    case SessionState::RecordTotal:
        return &SessionController::OnRecordTotal;
    case SessionState::OperatorName:
        return &SessionController::OnOperatorNameAnswer;
    case SessionState::ToggleDisplay:
        return &SessionController::OnToggleDisplayAnswer;
    case SessionState::None:
    case SessionState::RecordTransfer:
        break;
    }
    return nullptr;
}

void SessionController::OnIdentification(const QByteArray& text) {
    v_.reply += text;
    view_.CloseProgressWindow();
    ShowIdentification();
    timerRx_.stop();
    v_.state = SessionState::Password;
}

void SessionController::OnPasswordAnswer(const QByteArray& text) {
    v_.reply += text;
    v_.passwordAccepted = !v_.reply.isEmpty();
    view_.ClosePasswordWindow();
}

void SessionController::OnEraseAnswer(const QByteArray& text) {
    v_.reply += text;
    timerRx_.stop();
    v_.tickLimit = 60;
    view_.TimedMessage(texts::MemoryErased, 2000);
}

void SessionController::OnSetClockAnswer(const QByteArray& text) {
    v_.reply += text;
    v_.reply.clear();
    v_.tickLimit = 40;
    v_.state = SessionState::ReadClock;
    DiscardQueued();
    port_.SendText(QByteArrayLiteral("H"));
    v_.tickCounter = 0;
    // TimerRX stays on and the answer to "H" is handled while this message stands. A timer is
    // not fired again while its own handler runs, so the message is shown once this poll has
    // returned.
    QTimer::singleShot(0, this, [this] { seams_.ShowMessage(texts::ClockSet); });
}

void SessionController::OnReadClockAnswer(const QByteArray& text) {
    v_.reply += text;
    v_.tickLimit = 60;
    view_.ShowDeviceClock(cp1252::decode(v_.reply), PcClockText(seams_.Now()));
    timerRx_.stop();
}

void SessionController::OnNewPasswordAnswer(const QByteArray& text) {
    v_.reply += text;
    timerRx_.stop();
    v_.tickLimit = 40;
    seams_.ShowMessage(texts::PasswordChanged);
}

void SessionController::OnRecordTotal(const QByteArray& text) {
    v_.reply += text;
    view_.ShowRecordCount(RecordCountActivate());
    timerRx_.stop();
    v_.state = SessionState::Password;
    // an instrument that does not pause after the total sends records in the same cluster
    QByteArray rest = recordCountActivated_ ? RecordStreamAfterTotal(v_.reply) : QByteArray();
    // the LF of the total's own line end stays with it (the framer would only skip it)
    if (rest.startsWith('\n'))
        rest.remove(0, 1);
    if (log_) {
        log_->totalAnswer = v_.reply.left(v_.reply.size() - rest.size());
        log_->announced = v_.recordTotal;
    }
    if (recordCountActivated_) {
        view_.SetProgress(10);
        if (!rest.isEmpty())
            TakeStreamPiece(rest);
        return;
    }
    qCWarning(lcSession).noquote() << "TOTAL the answer to the download did not begin with a record total";
    EndDownloadLog(DownloadOutcome::InvalidTotal);
    // not a count: nothing would tell the records from the rest; stop this download
    v_.tickLimit = 60;
    view_.CloseProgressWindow();
    seams_.ShowMessage(texts::BadRecordTotal);
}

void SessionController::OnOperatorNameAnswer(const QByteArray& text) {
    v_.reply += text;
    timerRx_.stop();
    v_.tickLimit = 100;
    seams_.ShowMessage(texts::OperatorNameWritten);
    view_.OperatorNameWritten();
    v_.operatorNameBuffer.clear();
}

void SessionController::OnToggleDisplayAnswer(const QByteArray& text) {
    v_.reply = text;
    timerRx_.stop();
    v_.tickLimit = 60;
    seams_.ShowMessage(texts::ValueDisplayToggled);
}

void SessionController::TimertoutTimer() {
    ++v_.tickCounter;
    if (v_.tickCounter != v_.tickLimit)
        return;
    qCWarning(lcSession).noquote() << QStringLiteral(
                                          "TOUT no answer for %1 s from the instrument on %2, awaiting "
                                          "%3 (state %4): the communication is ended")
                                          .arg(v_.tickLimit)
                                          .arg(port_.CommPort(), QLatin1String(AwaitedAnswer(v_.state)))
                                          .arg(int(v_.state));
    if (v_.state == SessionState::Identify) {
        v_.continueFlag = false;
        view_.CloseIdentificationWindow();
    } else if (v_.state == SessionState::Password) {
        v_.continueFlag = false;
        view_.ClosePasswordWindow();
    }
    QString message = texts::Timeout;
    if (log_) {
        // silence after records, or a piece spoilt by line errors, is a line that went away
        const bool cut =
            v_.recordsReceived > 0 || !log_->rawStream.isEmpty() || port_.FirstClusterError() > 0;
        const int kept = SalvageStream();
        EndDownloadLog(cut ? DownloadOutcome::LineLost : DownloadOutcome::TimedOut);
        if (kept > 0)
            message += QStringLiteral("\n\n") +
                       (archivedDownload_ ? texts::TimeoutRecordsKept.arg(kept) : texts::NotArchived);
    }
    EndSession();
    communicationOver_ = true;
    seams_.ShowMessage(message);
}

void SessionController::StopTimers() {
    timerRx_.stop();
    timerTout_.stop();
}

void SessionController::EndSession() {
    if (log_)
        EndDownloadLog(DownloadOutcome::Interrupted);
    port_.SetReadRequest(false);
    view_.CloseProgressWindow();
    port_.SendText(QByteArrayLiteral("Q"));
    timerTout_.stop();
    timerRx_.stop();
    port_.SetActive(false);
}

// ---------------------------------------------------------------------------------------
// Start of a communication and identification

void SessionController::BeginCommunication() {
    framer_.Reset();
    communicationOver_ = false;
    EndSession();
    v_.continueFlag = true;
    v_.passwordAccepted = false;
}

void SessionController::StopStartChain() {
    v_.continueFlag = false;
}

// 9600 baud, 8 data bits, one stop bit, no parity, no flow control; then open.
void SessionController::OpenWithLineSettings() {
    port_.SetBaudRate(9600);
    port_.SetDataBits(8);
    port_.SetStopBits(0);
    port_.SetParityType(0);
    port_.SetFlowControl(FlowNone);
    port_.SetActive(true);
}

// The port window's message, then why the open failed and how to mend it.
void SessionController::TellInvalidPort() {
    const QString why = DescribeOpenFailure(port_.LastOpenFailure());
    qCWarning(lcSession).noquote() << QStringLiteral("PORT %1 could not be opened: %2")
                                          .arg(port_.CommPort(), why.isEmpty() ? QStringLiteral("-") : why);
    seams_.ShowMessage(why.isEmpty() ? texts::InvalidPort
                                     : texts::InvalidPort + QStringLiteral("\n\n") + why);
}

bool SessionController::StartCommunication(const QString& portName) {
    communicationOver_ = false;
    port_.SetCommPort(portName);
    OpenWithLineSettings();
    if (!port_.Active()) {
        // a missing or busy port would otherwise sit out the whole identification time-out
        StopStartChain();
        TellInvalidPort();
        return false;
    }
    RequestIdentification();
    return true;
}

void SessionController::RequestIdentification() {
    Send(QByteArrayLiteral("E"), SessionState::Identify, 4);
}

void SessionController::ShowIdentification() {
    identAnswer_ = v_.reply;
    const IdentificationView labels = CutIdentification(v_.reply);
    ident_ = labels.kept;
    view_.ShowIdentification(labels);
    v_.tickLimit = 120;
}

// ---------------------------------------------------------------------------------------
// Options menu

void SessionController::ExtendWait(int ticks) {
    v_.tickLimit = ticks;
}

void SessionController::PasswordRefused() {
    ExtendWait(kMenuIdleTicks);
}

void SessionController::EndCommunication() {
    SendEndCommunication();
    StopStartChain();
    EndSession();
}

// ---------------------------------------------------------------------------------------
// Senders

void SessionController::Arm(SessionState state, int limit) {
    v_.state = state;
    v_.tickCounter = 0;
    v_.reply.clear();
    v_.tickLimit = limit;
}

void SessionController::EnableTimers() {
    timerTout_.start();
    timerRx_.start();
}

void SessionController::DiscardQueued() {
    // bytes left from an earlier answer must not pass for the answer to this command
    while (port_.FirstClusterSize() >= 0)
        port_.TakeClusterText();
}

void SessionController::Send(const QByteArray& command, SessionState state, int limit) {
    Arm(state, limit);
    DiscardQueued();
    port_.SendText(command);
    EnableTimers();
}

void SessionController::SendWithValue(const QByteArray& command, const QByteArray& value, SessionState state,
                                      int limit) {
    Arm(state, limit);
    DiscardQueued();
    port_.SendText(command);
    seams_.Sleep(kSecondWritePause);
    port_.SendText(value);
    EnableTimers();
    seams_.Sleep(kSecondWritePause);
}

void SessionController::SendPassword(const QByteArray& password) {
    Send(password, SessionState::Password, 4);
}
void SessionController::SendEraseMemory() {
    Send(QByteArrayLiteral("A"), SessionState::Erase, 400);
}
void SessionController::SendReadClock() {
    Send(QByteArrayLiteral("H"), SessionState::ReadClock, 40);
}
void SessionController::SendToggleDisplay() {
    Send(QByteArrayLiteral("M"), SessionState::ToggleDisplay, 4);
}

void SessionController::SendSetClock() {
    SendWithValue(QByteArrayLiteral("T0"), BuildClockText(seams_.Now()), SessionState::SetClock, 40);
}

void SessionController::SendNewPassword(const QByteArray& password) {
    SendWithValue(QByteArrayLiteral("U0"), password, SessionState::NewPassword, 40);
}

void SessionController::SendOperatorName(const QByteArray& paddedName) {
    v_.operatorNameBuffer = paddedName;
    SendWithValue(QByteArrayLiteral("N0"), paddedName, SessionState::OperatorName, 120);
}

void SessionController::SendEndCommunication() {
    port_.SendText(QByteArrayLiteral("Q"));
}

bool SessionController::PrepareDownload() {
    OpenWithLineSettings();
    if (!port_.Active()) {
        TellInvalidPort();
        port_.SetActive(false);
        StopStartChain();
        return false;
    }
    RequestDownload();
    return true;
}

void SessionController::RequestDownload() {
    Arm(SessionState::RecordTotal, 4);
    BeginDownloadLog();
    view_.ShowProgressWindow();
    DiscardQueued();
    port_.SendText(QByteArrayLiteral("D"));
    v_.recordsReceived = 0;
    damagedPieces_ = 0;
    faultSearchFrom_ = 0;
    table_.Clear();
    view_.SetProgress(0);
    // here and not when the transfer is armed: the total's cluster may already hold records
    framer_.Reset();
    recordCountActivated_ = false;
    EnableTimers();
}

// ---------------------------------------------------------------------------------------
// Download: record count, record transfer, report

QString SessionController::RecordCountActivate() {
    delayCounter_ = 0;
    const std::optional<int> total = ParseRecordTotal(v_.reply);
    recordCountActivated_ = total.has_value();
    v_.recordTotal = total.value_or(0);
    v_.recordTotalText = QByteArray::number(v_.recordTotal);
    return total ? QString::fromLatin1(v_.recordTotalText) : cp1252::decode(v_.reply.left(5));
}

void SessionController::TimernumeroTimer() {
    if (!recordCountActivated_)
        return;
    ++delayCounter_;
    if (delayCounter_ != 3)
        return;
    v_.tickCounter = 0;
    v_.reply.clear();
    v_.tickLimit = 4;
    v_.state = SessionState::RecordTransfer;
    view_.SetProgress(30);
    if (framer_.Ended()) {
        // the whole stream came with the total
        EnableTimers();
        view_.SetProgress(100);
        FinishDownload();
        framer_.Reset();
        return;
    }
    // A stream at line speed fills a cluster only every few seconds, as long as the time-out
    // itself: have what arrives read at every pass, so that the count measures silence.
    port_.SetReadRequest(true);
    EnableTimers();
}

void SessionController::HandleRecordTransfer() {
    // a piece that arrived with line errors stays queued; the time-out then ends the transfer
    if (port_.FirstClusterError() != 0)
        return;
    // the time-out measures silence, not the length of the transfer
    v_.tickCounter = 0;
    const QByteArray piece = port_.TakeClusterText();
    seams_.Sleep(kRecordTransferPause);
    port_.SetReadRequest(true);
    const RecordFramer::Result got = TakeStreamPiece(piece);
    view_.SetProgress(60);
    if (got.endSeen) {
        view_.SetProgress(100);
        FinishDownload();
        framer_.Reset();
    }
}

RecordFramer::Result SessionController::TakeStreamPiece(const QByteArray& piece) {
    const RecordFramer::Result got = framer_.Feed(piece);
    if (log_)
        log_->rawStream += piece;
    KeepFramed(got);
    return got;
}

void SessionController::KeepFramed(const RecordFramer::Result& got) {
    if (log_)
        log_->records += got.records;
    for (const QByteArray& record : got.records) {
        ++v_.recordsReceived;
        table_.StoreRecord(v_.recordsReceived, record);
    }
    for (const RecordFramer::DamagedPiece& piece : got.damaged)
        KeepFault(piece.bytes, 0, piece.recordsBefore);
}

void SessionController::KeepFault(const QByteArray& bytes, int lineErrors, int recordsBefore,
                                  std::optional<qsizetype> known) {
    ++damagedPieces_;
    if (!log_)
        return;
    StreamFault fault;
    // the framer hands out the bytes as they arrived, so they stand in the raw stream after
    // the previous piece
    qsizetype at = known ? *known : log_->rawStream.indexOf(bytes, faultSearchFrom_);
    if (at < 0)
        at = qMax<qsizetype>(0, log_->rawStream.size() - bytes.size());
    fault.streamOffset = at;
    fault.bytes = bytes;
    fault.lineErrors = lineErrors;
    fault.recordsBefore = recordsBefore;
    faultSearchFrom_ = at + bytes.size();
    log_->faults.append(fault);
}

// The line has gone quiet for good: what is still queued and what the framer holds are kept,
// pieces that came with line errors raw. How many records the download kept.
int SessionController::SalvageStream() {
    if (!log_ || log_->totalAnswer.isEmpty())
        return v_.recordsReceived;
    if (v_.state == SessionState::RecordTransfer) {
        while (port_.FirstClusterSize() >= 0) {
            const std::int32_t errors = port_.FirstClusterError();
            const QByteArray piece = port_.TakeClusterText();
            if (piece.isEmpty())
                continue;
            if (errors <= 0) {
                TakeStreamPiece(piece);
                continue;
            }
            KeepFramed(framer_.Flush());
            // where it stands is known: the same bytes may stand earlier in the stream too
            const qsizetype at = log_->rawStream.size();
            log_->rawStream += piece;
            KeepFault(piece, errors, v_.recordsReceived, at);
        }
    }
    if (!framer_.Ended())
        KeepFramed(framer_.Flush());
    return v_.recordsReceived;
}

void SessionController::FinishDownload() {
    port_.SetReadRequest(false);
    timerRx_.stop();
    v_.tickLimit = 600;
    EndDownloadLog(v_.recordsReceived >= v_.recordTotal ? DownloadOutcome::Complete
                                                        : DownloadOutcome::FewerThanAnnounced);
    WriteTestReport();
    TellCountsAfterDownload();
}

// A report built from the announced total hides records beyond it, and one with records
// missing or damaged is no success: say so plainly, and where the records are.
void SessionController::TellCountsAfterDownload() {
    const QStringList lines =
        CountWarnings(v_.recordTotal, v_.recordsReceived, damagedPieces_, archivedDownload_.has_value());
    if (!lines.isEmpty())
        seams_.ShowMessage(lines.join(QStringLiteral("\n\n")));
}

void SessionController::BeginDownloadLog() {
    archivedDownload_.reset();
    log_.emplace();
    const QDateTime now = seams_.Now();
    log_->startedUtc = now.toUTC();
    log_->utcOffsetSeconds = now.offsetFromUtc();
    log_->dateTyped = view_.TodayDateText();
    log_->portName = port_.CommPort();
    log_->identAnswer = identAnswer_;
    log_->model = ident_.model;
    log_->serial = ident_.serial;
    log_->software = ident_.software;
    log_->hardware = ident_.hardware;
}

void SessionController::EndDownloadLog(DownloadOutcome outcome) {
    if (!log_)
        return;
    // taken out first: the recorder may show a message, and the polls keep running meanwhile
    DownloadLog log = std::move(*log_);
    log_.reset();
    log.outcome = outcome;
    log.endedUtc = seams_.Now().toUTC();
    qCInfo(lcSession).noquote() << QStringLiteral("DOWNLOAD ended %1: %2 of %3 records, %4 damaged pieces")
                                       .arg(QLatin1String(OutcomeName(outcome)))
                                       .arg(log.records.size())
                                       .arg(log.announced)
                                       .arg(damagedPieces_);
    if (recorder_)
        archivedDownload_ = recorder_->DownloadEnded(log);
}

// Asks for a file name until the report is written there; empty when the operator cancels.
QString SessionController::AskReportFile() {
    const FileDialogRequest request{QStringLiteral("Salvar arquivo"), QStringLiteral("c:\\"),
                                    QStringLiteral(".txt|*.txt"), QStringLiteral(".TXT"), QString()};
    for (;;) {
        const QString fileName = seams_.fileDialogs->SaveFileName(request);
        if (fileName.isEmpty())
            return {}; // cancelled: nothing written, nothing said
        ReportHeader header;
        header.model = ident_.model;
        header.serial = ident_.serial;
        header.software = ident_.software;
        header.hardware = ident_.hardware;
        header.dateText = cp1252::fromLiteral(view_.TodayDateText());
        header.timeText = seams_.Now().time().toString(QStringLiteral("hh:mm:ss")).toLatin1();
        const QByteArray report = BuildTestReport(header, table_, v_.recordTotal);
        const SaveResult saved = SaveReportFile(fileName, report);
        if (saved.ok) {
            if (recorder_ && archivedDownload_)
                recorder_->ReportWritten(*archivedDownload_, {fileName, seams_.Now().toUTC(), report});
            return fileName;
        }
        // the records are still here: say why and let the operator choose another place
        qCCritical(lcSession).noquote()
            << QStringLiteral("REPORT not saved to %1: %2").arg(fileName, saved.error);
        seams_.ShowMessage(texts::ReportNotSaved.arg(saved.error));
    }
}

void SessionController::WriteTestReport() {
    const QString fileName = AskReportFile();
    if (fileName.isEmpty())
        return;
    view_.RepaintMainWindow();
    view_.TimedMessage(texts::DataTransferred, 500);
    view_.RepaintMainWindow();
    view_.CloseProgressWindow();
    v_.tickCounter = 0;
    v_.reply.clear();
    v_.tickLimit = 40;
    seams_.Sleep(200);
    view_.CloseMessageWindow();
    view_.RepaintMainWindow();
    view_.TimedMessage(texts::FileSavedAs + fileName, 1000);
    view_.RepaintMainWindow();
}

} // namespace zora
