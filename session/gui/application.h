#pragma once
// Program start: the application object, every window created once in its fixed order, the
// main window shown maximised, the message loop.

class QApplication;

namespace zora {

// Creates every window, hidden, in the order the program has always used, and fills the
// program-wide references. The main window comes first: it owns the serial port and the
// session controller that the others talk to.
void CreateForms();

// Deletes the windows (the main window owns the others) and clears the references.
void DestroyForms();

// Title, toolkit seams, windows; then runs until the main window closes.
int RunZora(QApplication& app);

} // namespace zora
