#include "scriptedoperator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

namespace zora::test {

ScriptedOperator::ScriptedOperator(int deadlineMs) : deadlineMs_(deadlineMs) {
    clock_.start();
    // Every 5 ms `look` checks which modal window is active.
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ScriptedOperator::look);
    timer_.start();
    // Installed on the application, so Show and Hide of every dialog reach `eventFilter`.
    qApp->installEventFilter(this);
}

bool ScriptedOperator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        auto* w = qobject_cast<QDialog*>(watched);
        // Window-system (spontaneous) events are ignored. `removeAll` before `append` keeps one
        // entry per dialog, and a Hide drops it, so a dialog hidden before its turn is not played.
        if (w && !event->spontaneous()) {
            shown_.removeAll(QPointer<QWidget>(w));
            if (event->type() == QEvent::Show)
                shown_.append(w);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScriptedOperator::on(const QString& windowName, Step step) {
    steps_[windowName].push_back(std::move(step));
}

QStringList ScriptedOperator::pending() const {
    QStringList names;
    for (auto it = steps_.cbegin(); it != steps_.cend(); ++it) {
        // One name per queued step: two steps left for "TFormX" list it twice.
        for (std::size_t i = 0; i < it->size(); ++i)
            names << it.key();
    }
    return names;
}

void ScriptedOperator::giveUp(const QString& why) {
    // Only the first reason is recorded.
    if (over_)
        return;
    unexpected << QStringLiteral("gave up waiting for ") + why;
    qWarning("the scripted operator gave up waiting for %s", qPrintable(why));
    over_ = true;
}

void ScriptedOperator::look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!over_ && clock_.elapsed() > deadlineMs_) {
        unexpected << QStringLiteral("deadline passed");
        qWarning("the scripted operator's deadline passed: the windows still open are closed");
        over_ = true;
    }
    if (over_) {
        // Hides one dialog per tick, so nested modal dialogs are closed over successive ticks,
        // innermost first.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            unexpected << QStringLiteral("closed:") + dialog->objectName();
            dialog->hide();
        }
        return;
    }
    // A window already played is not played again until a new Show puts it back in `shown_`.
    if (!modal || !shown_.contains(QPointer<QWidget>(modal)))
        return;
    shown_.removeAll(QPointer<QWidget>(modal));
    auto it = steps_.find(modal->objectName());
    // With no step queued, the window stays open; having left `shown_`, it is closed only once the
    // script is over.
    if (it == steps_.end() || it->empty()) {
        unexpected << modal->objectName();
        return;
    }
    Step step = std::move(it->front());
    it->pop_front();
    // a step may open nested modal windows: it must not block this timer's next look
    QTimer::singleShot(0, modal, [step = std::move(step), modal] { step(modal); });
}

void typeInto(QWidget* window, const QString& childName, const QString& text) {
    auto* edit = window->findChild<QLineEdit*>(childName);
    Q_ASSERT_X(edit, "typeInto", qPrintable(childName));
    edit->setFocus();
    edit->selectAll();
    edit->del();
    // Clears the old text and starts the cursor at the first position, so the keys fill the field
    // from its start.
    edit->setCursorPosition(0);
    // key clicks go through the mask like typing; they only carry ASCII
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}

void click(QWidget* window, const QString& buttonName) {
    auto* button = window->findChild<QAbstractButton*>(buttonName);
    Q_ASSERT_X(button, "click", qPrintable(buttonName));
    button->click();
}

void choose(QWidget* window, const QString& radioName) {
    auto* button = window->findChild<QAbstractButton*>(radioName);
    Q_ASSERT_X(button, "choose", qPrintable(radioName));
    // Unlike a click, `setChecked` emits `toggled` but not `clicked`. An auto-exclusive radio
    // still unchecks its siblings.
    button->setChecked(true);
}

} // namespace zora::test
