/*
 * Holds the process-wide default seams: the system clock, pause, viewer launcher and port list,
 * and prompts that do nothing (no message shown, every confirmation refused, no beep, every file
 * dialog cancelled). seams() builds one Seams from these on its first call and returns that same
 * object on every later call. The free ShowMessage goes through it.
 */
#include "seams.h"

#include "system_seams.h"

namespace zora {
namespace {

SystemClock gClock;
ThreadPause gPause;
SystemViewerLauncher gViewer;
SystemPortList gPortList;

// Until the GUI installs the toolkit seams, prompts are refused quietly (tools, tests).
class SilentMessageBox final : public IMessageBox {
public:
    void ShowMessage(const QString&) override {}
};
class RefusingConfirm final : public IConfirm {
public:
    // False is the Cancel answer, so a caller asking before a step does not go on.
    bool ConfirmWarning(const QString&) override { return false; }
};
class SilentBeep final : public IBeep {
public:
    void MessageBeep(unsigned) override {}
};
class CancellingFileDialogs final : public IFileDialogs {
public:
    // An empty name is the cancelled answer of IFileDialogs.
    QString OpenFileName(const FileDialogRequest&) override { return {}; }
    QString SaveFileName(const FileDialogRequest&) override { return {}; }
};

SilentMessageBox gSilentBox;
RefusingConfirm gRefusing;
SilentBeep gSilentBeep;
CancellingFileDialogs gCancelling;

} // namespace

Seams& seams() {
    // Built on the first call only; the addresses follow the order of the Seams fields: message
    // box, confirm, beep, pause, viewer, clock, port list, file dialogs.
    static Seams s{&gSilentBox, &gRefusing, &gSilentBeep, &gPause,
                   &gViewer,    &gClock,    &gPortList,   &gCancelling};
    return s;
}

void ShowMessage(const QString& text) {
    // Uses whatever message box the shared Seams holds at the time of the call.
    seams().ShowMessage(text);
}

} // namespace zora
