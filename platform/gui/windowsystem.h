#pragma once
// What the main thread has painted reaches the screen before it blocks: a timed message is
// shown and then the thread sleeps, with no event loop to hand the drawing to the display.

namespace zora {

// Sends the window system everything drawn so far and waits until it has taken it.
void FlushWindowSystem();

} // namespace zora
