#pragma once
// Test doubles shared by the suites: a scripted serial link, recording seams and a session
// view that remembers what the controller asked of the windows.

#include "platform/seams.h"
#include "serial/seriallink.h"
#include "session/protocol.h"
#include "session/sessionview.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QThread>

#include <deque>
#include <functional>

namespace zora::test {

// One ordered log of what left the program and of the pauses between, e.g.
// "send:T0", "sleep:200", "send:090503032031".
using EventLog = QStringList;

class FakeSerialLink final : public ISerialLink {
public:
    struct Cluster {
        QByteArray bytes;
        std::int32_t lineErrors = 0;
    };

    explicit FakeSerialLink(EventLog* log = nullptr) : log_(log) {}

    bool opens = true; // whether SetActive(true) succeeds
    QString commPort = QStringLiteral("COM2");
    std::uint32_t baudRate = 0;
    int dataBits = -1, stopBits = -1, parity = -1, flow = -1;
    QList<QByteArray> sent; // bytes actually transmitted (open port only)
    std::deque<Cluster> queue;
    std::function<void(const QByteArray&)> onSend; // plays the instrument: may queue answers

    void queueAnswer(const QByteArray& bytes, std::int32_t lineErrors = 0) {
        queue.push_back({bytes, lineErrors});
    }

    bool Active() const override { return active_; }
    void SetActive(bool open) override {
        if (open == active_)
            return;
        active_ = open && opens;
        if (log_)
            log_->append(active_ ? QStringLiteral("open:") + commPort : QStringLiteral("close"));
    }
    QString CommPort() const override { return commPort; }
    void SetCommPort(const QString& name) override { commPort = name; }
    void SetBaudRate(std::uint32_t b) override { baudRate = b; }
    void SetDataBits(std::uint8_t b) override { dataBits = b; }
    void SetStopBits(std::uint8_t c) override { stopBits = c; }
    void SetParityType(std::uint8_t c) override { parity = c; }
    void SetFlowControl(std::int32_t f) override { flow = f; }
    void SendText(const QByteArray& text) override {
        if (!active_ || text.isEmpty())
            return;
        sent.append(text);
        if (log_)
            log_->append(QStringLiteral("send:") + QString::fromLatin1(text));
        if (onSend)
            onSend(text);
    }
    bool readRequest = false;
    void SetReadRequest(bool on) override { readRequest = on; }
    std::int32_t FirstClusterSize() override {
        return queue.empty() ? -1 : std::int32_t(queue.front().bytes.size());
    }
    std::int32_t FirstClusterError() override { return queue.empty() ? -1 : queue.front().lineErrors; }
    QByteArray TakeClusterText() override {
        if (queue.empty())
            return {};
        QByteArray b = queue.front().bytes;
        queue.pop_front();
        return b;
    }

private:
    EventLog* log_;
    bool active_ = false;
};

// Every seam at once: messages and confirmations recorded (confirmations answered from a
// script), pauses logged and skipped, a settable clock, scripted file names.
class RecordingSeams final : public IMessageBox,
                             public IConfirm,
                             public IBeep,
                             public IPause,
                             public IViewerLauncher,
                             public IClock,
                             public IPortList,
                             public IFileDialogs {
public:
    explicit RecordingSeams(EventLog* log = nullptr) : log_(log) {}

    QStringList messages;
    QStringList confirmations;
    QList<bool> confirmAnswers; // taken in order; Cancel when exhausted
    int beeps = 0;
    QList<int> sleeps;
    QStringList viewed;
    QDateTime now = QDateTime(QDate(2031, 3, 3), QTime(9, 5, 7));
    QList<SerialPortEntry> ports;
    QStringList saveNames; // taken in order; cancelled when exhausted
    QStringList openNames;
    QList<FileDialogRequest> saveRequests;
    std::function<void(const QString&)> onMessage; // runs while the "modal" message is open
    std::function<void()> onSaveDialog;            // runs while the save dialog is "open"
    std::function<void(int)> onSleep;              // runs as a pause begins
    bool realPauses = false; // the line protocol needs its pauses when a real device listens

    // To hand to what the test makes; valid while this object lives.
    Seams seams() { return Seams{this, this, this, this, this, this, this, this}; }

    void ShowMessage(const QString& text) override {
        messages.append(text);
        if (log_)
            log_->append(QStringLiteral("message:") + text);
        if (onMessage)
            onMessage(text);
    }
    bool ConfirmWarning(const QString& text) override {
        confirmations.append(text);
        return confirmAnswers.isEmpty() ? false : confirmAnswers.takeFirst();
    }
    void MessageBeep(unsigned) override { ++beeps; }
    void Sleep(int ms) override {
        sleeps.append(ms);
        if (log_)
            log_->append(QStringLiteral("sleep:%1").arg(ms));
        if (onSleep)
            onSleep(ms);
        if (realPauses && ms > 0)
            QThread::msleep(static_cast<unsigned long>(ms));
    }
    bool OpenInViewer(const QString& file) override {
        viewed.append(file);
        return true;
    }
    QDateTime Now() const override { return now; }
    QList<SerialPortEntry> SerialPorts() override { return ports; }
    QString OpenFileName(const FileDialogRequest&) override {
        return openNames.isEmpty() ? QString() : openNames.takeFirst();
    }
    QString SaveFileName(const FileDialogRequest& r) override {
        saveRequests.append(r);
        if (onSaveDialog)
            onSaveDialog();
        return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
    }

private:
    EventLog* log_;
};

class FakeSessionView final : public ISessionView {
public:
    explicit FakeSessionView(EventLog* log = nullptr) : log_(log) {}

    bool progressOpen = false;
    int progress = -1;
    QList<int> progressSteps;
    int identificationClosed = 0;
    int passwordClosed = 0;
    IdentificationView shownIdentification;
    QString deviceClock, pcClock;
    QString recordCountText;
    int recordCountShown = 0;
    QStringList timedMessages;
    int operatorNameWritten = 0;
    QString todayDate = QStringLiteral("12/12/2026");

    void ShowProgressWindow() override {
        progressOpen = true;
        note(QStringLiteral("progress:show"));
    }
    void CloseProgressWindow() override { progressOpen = false; }
    void SetProgress(int p) override {
        progress = p;
        progressSteps.append(p);
    }
    void CloseIdentificationWindow() override { ++identificationClosed; }
    void ClosePasswordWindow() override { ++passwordClosed; }
    void ShowIdentification(const IdentificationView& v) override { shownIdentification = v; }
    void ShowDeviceClock(const QString& device, const QString& pc) override {
        deviceClock = device;
        pcClock = pc;
    }
    void ShowRecordCount(const QString& text) override {
        recordCountText = text;
        ++recordCountShown;
    }
    void TimedMessage(const QString& text, int ms) override {
        timedMessages.append(text);
        note(QStringLiteral("timed:%1:%2").arg(ms).arg(text));
    }
    void CloseMessageWindow() override {}
    void RepaintMainWindow() override {}
    void OperatorNameWritten() override { ++operatorNameWritten; }
    QString TodayDateText() const override { return todayDate; }

private:
    void note(const QString& s) {
        if (log_)
            log_->append(s);
    }
    EventLog* log_;
};

} // namespace zora::test
