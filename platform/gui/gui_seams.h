#pragma once
// The seams of the running program: the toolkit's own message box, warning confirmation, beep
// and file dialogs, with the system's clock, pauses, viewer and port list. Main thread only.

#include "platform/seams.h"
#include "platform/system_seams.h"

#include <memory>

namespace zora {

class GuiSeams {
public:
    GuiSeams();
    ~GuiSeams();
    GuiSeams(const GuiSeams&) = delete;
    GuiSeams& operator=(const GuiSeams&) = delete;

    // Valid while this object lives; the prompts need the QApplication when they are used.
    const Seams& seams() const { return seams_; }

private:
    struct Toolkit;
    std::unique_ptr<Toolkit> toolkit_;
    SystemClock clock_;
    ThreadPause pause_;
    SystemViewerLauncher viewer_;
    SystemPortList ports_;
    Seams seams_;
};

} // namespace zora
