#pragma once
// The Alt keys of a window as the operator meets them: each letter may open one control only,
// and a letter must lead somewhere the keyboard can go.

#include <QStringList>

class QWidget;

namespace zora::test {

// What is wrong with the window's mnemonics, one line per fault; empty when nothing. Looks at
// the window's own controls and menu bar (not at windows it owns), and at each pop-up menu it
// owns, whose items must differ among themselves.
QStringList AltKeyFaults(QWidget* window);

} // namespace zora::test
