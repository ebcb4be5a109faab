#pragma once
// Where the small windows stand and which title-bar buttons they offer.

#include <QWidget>

namespace zora {

// A title bar with the caption only: no system menu, close, minimise or maximise buttons.
inline constexpr Qt::WindowFlags kNoBorderIcons = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Moves a top-level window to the centre of the screen it is on.
void CentreOnScreen(QWidget* window);

} // namespace zora
