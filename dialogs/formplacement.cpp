/*
 * Centres a window in the free area of its screen, and leaves it in place when no screen is known.
 */
#include "dialogs/formplacement.h"

#include <QScreen>

namespace zora {

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.x() + (area.width() - window->width()) / 2,
                 area.y() + (area.height() - window->height()) / 2);
}

} // namespace zora
