#pragma once
// Program start: the application object, every window created once in its fixed order, the
// main window shown maximised, the message loop.

#include <functional>

class QApplication;
class QTextStream;

namespace zora {

// Creates every window, hidden, in the order the program has always used, and fills the
// program-wide references. The main window comes first: it owns the serial port and the
// session controller that the others talk to.
void CreateForms();

// Deletes the windows (the main window owns the others) and clears the references.
void DestroyForms();

// A check that a start-up smoke run adds to its own; it prints what it found on out and
// answers whether all was well.
using SmokeCheck = std::function<bool(QTextStream& out)>;

// The argument that asks for the smoke run: the program starts as usual, shows its main
// window, checks what a working start needs (the help text, and what extra checks), prints
// what it found and ends, 0 when all was well. For the test command and for packagers.
inline constexpr char kSmokeTestOption[] = "--smoke-test";

// Title, toolkit seams, windows; then runs until the main window closes.
int RunZora(QApplication& app, SmokeCheck extra = {});

} // namespace zora
