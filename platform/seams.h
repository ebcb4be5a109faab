#pragma once
// Seams over the operating system and the toolkit. Each is one small interface so that
// tests replace it (record texts, answer confirmations, skip pauses) instead of clicking.
// The program makes the real ones once (platform/gui/gui_seams.h) and hands a Seams to each
// part that needs one when it makes it; tests hand their own. Main thread only.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace zora {

// The plain modal message box with one OK button.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual void ShowMessage(const QString& text) = 0;
};

// The warning dialog titled "Warning" with "OK" and "Cancel"; Esc is Cancel. True on OK.
class IConfirm {
public:
    virtual ~IConfirm() = default;
    virtual bool ConfirmWarning(const QString& text) = 0;
};

class IBeep {
public:
    virtual ~IBeep() = default;
    // type is the classic message-beep value (291 in this program); platforms may ignore it
    virtual void MessageBeep(unsigned type) = 0;
};

// Fixed blocking pauses of the main thread.
class IPause {
public:
    virtual ~IPause() = default;
    virtual void Sleep(int ms) = 0;
};

// Starts the plain-text viewer on one file, without waiting for it.
class IViewerLauncher {
public:
    virtual ~IViewerLauncher() = default;
    virtual bool OpenInViewer(const QString& file) = 0;
};

// The PC clock.
class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime Now() const = 0;
};

// One serial port the system knows: a name the serial port component opens, and whether it
// is a USB adapter (the ports offered under "Conexão USB").
struct SerialPortEntry {
    QString name;
    bool usb = false;
    bool operator==(const SerialPortEntry&) const = default;
};

// The system's list of serial ports, in a stable order.
class IPortList {
public:
    virtual ~IPortList() = default;
    virtual QList<SerialPortEntry> SerialPorts() = 0;
};

struct FileDialogRequest {
    QString title;
    QString initialFolder;
    QString filter;           // classic "description|pattern|description|pattern" form
    QString defaultExtension; // with or without the leading dot
    QString fileName;         // proposed name; empty for none
};

// The file-open and file-save dialogs. An empty result means the operator cancelled.
class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    virtual QString OpenFileName(const FileDialogRequest& request) = 0;
    virtual QString SaveFileName(const FileDialogRequest& request) = 0;
};

// The seams a part is given; the part does not own them.
struct Seams {
    IMessageBox* messageBox = nullptr;
    IConfirm* confirm = nullptr;
    IBeep* beep = nullptr;
    IPause* pause = nullptr;
    IViewerLauncher* viewer = nullptr;
    IClock* clock = nullptr;
    IPortList* portList = nullptr;
    IFileDialogs* fileDialogs = nullptr;

    void ShowMessage(const QString& text) const { messageBox->ShowMessage(text); }
    bool ConfirmWarning(const QString& text) const { return confirm->ConfirmWarning(text); }
    void MessageBeep(unsigned type) const { beep->MessageBeep(type); }
    void Sleep(int ms) const { pause->Sleep(ms); }
    QDateTime Now() const { return clock->Now(); }
};

} // namespace zora
