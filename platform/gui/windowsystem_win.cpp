#include "platform/gui/windowsystem.h"

namespace zora {

// Windows draws a window's paint at once, from the painting thread: nothing waits to be sent.
void FlushWindowSystem() {}

} // namespace zora
