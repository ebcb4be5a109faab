#pragma once
// Seams over the operating system and the toolkit. Each is one small interface so that
// tests replace it (record texts, answer confirmations, skip pauses) instead of clicking.
// The program installs the real ones at start-up; everything else asks seams() for them.
// Main thread only.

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

struct Seams {
    IMessageBox* messageBox = nullptr;
    IConfirm* confirm = nullptr;
    IBeep* beep = nullptr;
    IPause* pause = nullptr;
    IViewerLauncher* viewer = nullptr;
    IClock* clock = nullptr;
    IPortList* portList = nullptr;
    IFileDialogs* fileDialogs = nullptr;
};

// Process-wide seams. Core defaults (clock, pause, viewer, port list) are installed from the
// start; the toolkit ones by installGuiSeams() in the GUI library.
Seams& seams();

// Shorthands used throughout the program.
void ShowMessage(const QString& text);
bool ConfirmWarning(const QString& text);
void MessageBeep(unsigned type);
void Sleep(int ms);

// Swaps the process-wide seams for the lifetime of a scope (tests).
class ScopedSeams {
public:
    explicit ScopedSeams(const Seams& replacement) : saved_(seams()) { seams() = replacement; }
    ~ScopedSeams() { seams() = saved_; }
    ScopedSeams(const ScopedSeams&) = delete;
    ScopedSeams& operator=(const ScopedSeams&) = delete;

private:
    Seams saved_;
};

} // namespace zora
