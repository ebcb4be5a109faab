#include "platform/gui/windowsystem.h"

#include <QGuiApplication>

#include <cstdlib>

#include <xcb/xcb.h>

namespace zora {

void FlushWindowSystem() {
    // Under X11 the drawing waits in the client's output buffer until the event loop runs
    // again; a sleeping main thread would leave the window blank for the whole pause. A round
    // trip makes the server take (and draw) everything sent before it. Other Linux window
    // systems (offscreen, Wayland compositors) draw from buffers Qt has already handed over.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    xcb_flush(connection);
    // a failed round trip (the display gone) leaves nothing to wait for
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace zora
