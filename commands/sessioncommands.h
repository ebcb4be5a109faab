#pragma once
// What the windows of a communication may ask of the session, by name. The session controller
// implements it; the windows are given it when the program makes them and know nothing else of
// the session: they never change a session value themselves. Main thread only.

#include <QByteArray>
#include <QString>

namespace zora {

class ISessionCommands {
public:
    // What the options menu leaves an idle communication before the time-out ends it.
    static constexpr int kMenuIdleTicks = 60;

    virtual ~ISessionCommands();

    // ---- the start chain: main window, start window, identification window
    // First steps of every start of a communication: any earlier one is ended, the chain may go on.
    virtual void BeginCommunication() = 0;
    virtual bool ChainGoesOn() const = 0;
    // A window of the chain was cancelled or failed: the later windows are skipped.
    virtual void StopStartChain() = 0;
    // Configures and opens the port and asks for the identification. False, with the operator
    // told and the start chain stopped, when the port does not open.
    virtual bool StartCommunication(const QString& portName) = 0;
    // The instrument has answered the identification.
    virtual bool IdentificationArrived() const = 0;
    // Cuts the answer into the identification fields, shows and keeps them.
    virtual void ShowIdentification() = 0;
    // Closes the progress window, sends "Q", stops both timers and closes the port.
    virtual void EndSession() = 0;
    // Both timers stopped, the wait left as it is (the main window's first showing).
    virtual void StopTimers() = 0;

    // ---- the options menu and the windows it opens
    // The time-out ended the communication: nothing more is sent until a new one starts.
    virtual bool CommunicationOver() const = 0;
    virtual bool PasswordAccepted() const = 0;
    // The password gate refused an operation: the communication gets the menu's idle time.
    virtual void PasswordRefused() = 0;
    // The next time-out comes `ticks` seconds after the last answer or command.
    virtual void ExtendWait(int ticks) = 0;
    // The operator ended the communication: "Q", the chain stopped, the session ended.
    virtual void EndCommunication() = 0;
    // Senders; each arms the wait for its answer. False from PrepareDownload, with the
    // operator told, when the port does not open again.
    virtual bool PrepareDownload() = 0;
    virtual void SendPassword(const QByteArray& password) = 0;
    virtual void SendEraseMemory() = 0;
    virtual void SendReadClock() = 0;
    virtual void SendSetClock() = 0;
    virtual void SendNewPassword(const QByteArray& password) = 0;
    // `paddedName` is PadOperatorName's text as Windows-1252 bytes.
    virtual void SendOperatorName(const QByteArray& paddedName) = 0;
    virtual void SendToggleDisplay() = 0;
};

// The operator's name as the instrument takes it: left-aligned, cut or padded with blanks to
// exactly 16 characters.
QString PadOperatorName(const QString& name);

} // namespace zora
