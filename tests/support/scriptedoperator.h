#pragma once
// Plays the operator in window tests: whenever a modal window becomes the active one, runs
// the next step queued for it (by object name), once per showing. A deadline closes every
// modal window left open, so a failing test fails instead of hanging; a step whose wait runs
// out gives the script up at once, which does the same without waiting for the deadline.

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <deque>
#include <functional>

namespace zora::test {

class ScriptedOperator : public QObject {
    Q_OBJECT

public:
    using Step = std::function<void(QWidget* window)>;

    explicit ScriptedOperator(int deadlineMs = 60000);

    // Queues a step for the next showing of the window with this object name.
    void on(const QString& windowName, Step step);

    // Steps still queued, as "window" names.
    QStringList pending() const;
    // Windows that were shown modally with no step queued for them ("TFormX"), what ended the
    // script early ("deadline passed", "gave up waiting for ...") and the windows it then closed
    // ("closed:TFormX").
    QStringList unexpected;

    // Ends the script now: `why` goes to unexpected and every modal window open now or later
    // is closed, as at the deadline.
    void giveUp(const QString& why);

    // Runs the event loop, inside a step, until pred holds; when ms pass first the script is
    // given up for `what`. Whether pred held.
    template <typename Pred> bool await(const QString& what, Pred pred, int ms) {
        if (QTest::qWaitFor(pred, ms))
            return true;
        giveUp(what);
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void look();

    QTimer timer_;
    QElapsedTimer clock_;
    int deadlineMs_;
    bool over_ = false; // the deadline passed or the script was given up
    QList<QPointer<QWidget>> shown_; // windows shown and not yet played
    QHash<QString, std::deque<Step>> steps_;
};

// Small actions for steps.
void typeInto(QWidget* window, const QString& childName, const QString& text);
void click(QWidget* window, const QString& buttonName);
void choose(QWidget* window, const QString& radioName);

} // namespace zora::test
