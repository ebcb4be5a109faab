#pragma once
// The session controller: the waiting half of the strict command/answer alternation with the
// instrument. A sender arms a wait (state, tick counter, tick limit, reply buffer, both
// timers) and sends; the receive poll (TimerRX, 100 ms) takes the oldest queued cluster and
// handles it by the state; the time-out tick (Timertout, 1 s) ends the communication when
// the counter reaches the limit.
//
// Threading: everything here runs on the main thread, the timers included. The serial
// port's worker only queues clusters; each queue call takes the port's lock by itself.
// Message boxes run nested event loops in which both timers keep firing: the poll stops
// TimerRX before its messages (except after the clock is set, whose follow-up answer is
// handled by the nested poll).

#include "protocol.h"
#include "records/recordframer.h"
#include "records/testrecord.h"
#include "records/testreport.h"
#include "serial/seriallink.h"
#include "sessionvalues.h"

#include <QObject>
#include <QTimer>

namespace zora {

class ISessionView;

class SessionController : public QObject {
    Q_OBJECT

public:
    SessionController(ISerialLink& port, ISessionView& view, QObject* parent = nullptr);

    SessionValues& values() { return v_; }
    const SessionValues& values() const { return v_; }
    QTimer& TimerRX() { return timerRx_; }
    QTimer& Timertout() { return timerTout_; }
    ISerialLink& port() { return port_; }

    // timer handlers
    void TimerRXTimer();
    void TimertoutTimer();

    // Closes the progress window, sends "Q", stops both timers and closes the port.
    void EndSession();

    // First steps of every start of a communication: any earlier one is ended.
    void BeginCommunication();
    // Configures and opens the port and asks for the identification. False, with the
    // operator told and the start chain stopped, when the port does not open.
    bool StartCommunication(const QString& portName);
    void RequestIdentification();
    // Cuts the reply buffer into the identification fields, shows and keeps them.
    void ShowIdentification();
    const Identification& identification() const { return ident_; }

    // Senders. Each discards what is still queued from earlier answers, then arms its wait.
    void SendPassword(const QByteArray& password);
    void SendEraseMemory();
    void SendReadClock();
    void SendSetClock();
    void SendNewPassword(const QByteArray& password);
    void SendOperatorName(const QByteArray& paddedName);
    void SendToggleDisplay();
    void SendEndCommunication(); // a bare "Q": nothing is awaited
    bool PrepareDownload();
    void RequestDownload();

    // Record-count window: activation takes the record total, the 400 ms tick arms the
    // record transfer on its third tick after that.
    QString RecordCountActivate();
    void TimernumeroTimer();

    const TestRecordTable& records() const { return table_; }

private:
    void OpenWithLineSettings();
    QString InvalidPortMessage() const;
    void Arm(int state, int limit);
    void Send(const QByteArray& command, int state, int limit);
    void SendWithValue(const QByteArray& command, const QByteArray& value, int state, int limit);
    void EnableTimers();
    void DiscardQueued();
    void HandleRecordTransfer();
    void FinishDownload();
    void WriteTestReport();

    ISerialLink& port_;
    ISessionView& view_;
    SessionValues v_;
    QTimer timerRx_;
    QTimer timerTout_;
    Identification ident_;

    bool recordCountActivated_ = false;
    int delayCounter_ = 0;

    RecordFramer framer_;
    TestRecordTable table_;
};

} // namespace zora
