/*
 * Checks a window's Alt keys. Every child widget is walked once: menu-bar items, buttons, labels
 * and group boxes draw their letters from one `Letters` set shared by the whole window. Each
 * pop-up menu whose parent belongs to the window gets a `Letters` set of its own, so its items are
 * compared only among themselves. A fault is a letter claimed twice, or a label or group with a
 * mnemonic but nothing the keyboard can reach. The window's faults come first in the result, then
 * the menus'.
 */
#include "support/altkeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace zora::test {

namespace {

QString NameOf(const QObject* o) {
    // Falls back to the class name when the object has no name, so every fault still names its
    // owner.
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
}

bool TakesFocus(const QWidget* w) {
    return w && w->focusPolicy() != Qt::NoFocus;
}

// Letters already given, and the faults found while giving them.
class Letters {
public:
    explicit Letters(QString where) : where_(std::move(where)) {}

    void Give(const QString& text, const QString& owner) {
        // `mnemonic` gives e.g. Alt+S for "&Save" and an empty sequence when the text has no &
        // mnemonic. With a duplicate, the first owner stays in `owners_` and only the later one is
        // reported.
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty())
            return;
        const QString letter = key.toString(QKeySequence::PortableText);
        if (const auto it = owners_.constFind(letter); it != owners_.constEnd())
            faults << QStringLiteral("%1: %2 opens both \"%3\" and \"%4\"").arg(where_, letter, *it, owner);
        else
            owners_.insert(letter, owner);
    }
    void Unreachable(const QString& owner, const QString& why) {
        if (!QKeySequence::mnemonic(owner).isEmpty())
            faults << QStringLiteral("%1: \"%2\" has an Alt key but %3").arg(where_, owner, why);
    }

    QStringList faults;

private:
    QString where_;
    QMap<QString, QString> owners_;
};

void MenuFaults(const QMenu* menu, QStringList& faults) {
    Letters letters(QStringLiteral("menu %1").arg(NameOf(menu)));
    for (const QAction* a : menu->actions()) {
        if (!a->isSeparator())
            letters.Give(a->text(), a->text());
    }
    faults += letters.faults;
}

} // namespace

QStringList AltKeyFaults(QWidget* window) {
    Letters letters(NameOf(window));
    QStringList faults;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // A QMenu is a window of its own, so it is tested before the `w->window()` check below,
        // which would otherwise skip it.
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            if (menu->parentWidget() && menu->parentWidget()->window() == window)
                MenuFaults(menu, faults);
            continue;
        }
        if (w->window() != window)
            continue; // a window of its own, walked on its own
        if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            for (const QAction* a : bar->actions())
                letters.Give(a->text(), a->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            letters.Give(button->text(), button->text()); // pressing it clicks it, focus or not
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            // A plain-text label shows "&" literally. Rich or auto text turns it into an Alt key.
            if (label->textFormat() == Qt::PlainText)
                continue; // shown as written: no Alt key
            // `TakesFocus` is false for a null buddy, so a label with no buddy at all also counts
            // as unreachable.
            if (!TakesFocus(label->buddy()))
                letters.Unreachable(label->text(), QStringLiteral("no field that takes the focus"));
            else
                letters.Give(label->text(), label->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            const auto inside = group->findChildren<QWidget*>();
            // A checkable group box takes the focus itself, so it is reachable even when empty.
            const bool reachable = group->isCheckable() ||
                                   std::any_of(inside.begin(), inside.end(), [](QWidget* c) { return TakesFocus(c); });
            if (!reachable)
                letters.Unreachable(group->title(), QStringLiteral("nothing inside takes the focus"));
            else
                letters.Give(group->title(), group->title());
        }
    }
    return letters.faults + faults;
}

} // namespace zora::test
