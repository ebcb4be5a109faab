#include "dialogs/tformmensagens.h"

#include "dialogs/formplacement.h"
#include "platform/gui/windowsystem.h"
#include "ui_tformmensagens.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace zora {

// Notes an expose of a window that came after it was made: a window hidden and shown again
// before the window system's news of the hiding has been read still says it is exposed, and
// what is drawn into it then is lost when the window system maps it again.
class ExposeWatch final : public QObject {
public:
    ExposeWatch(QWindow* window, bool seen) : window_(window), seen_(seen) {
        if (window_)
            window_->installEventFilter(this);
    }
    ~ExposeWatch() override {
        if (window_)
            window_->removeEventFilter(this);
    }
    bool Seen() const { return seen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose)
            seen_ = window_->isExposed(); // already the state the event brings
        return false;
    }

private:
    QPointer<QWindow> window_;
    bool seen_;
};

TFormMensagens::TFormMensagens(const Seams& seams, QWidget* parent) : Form(parent), seams_(seams) {
    setWindowFlags(kNoBorderIcons);
    designSize_ = size();
    designText_ = ui->StaticText1->geometry();
}

void TFormMensagens::TimedMessage(const QString& text, int ms, QWidget* behind) {
    if (!behind)
        behind = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    const QPointer<QWidget> back(behind);
    FitText(text);
    ui->StaticText1->setText(text);
    if (!windowHandle())
        create();
    ExposeWatch fresh(windowHandle(), isVisible()); // a window still up is not exposed again
    show();
    WaitUntilExposed(fresh);
    repaint();
    if (back)
        back->repaint();
    FlushWindowSystem(); // drawn on the screen before the pause, not after it
    seams_.Sleep(ms);
    hide();
    if (back)
        back->repaint();
}

QString TFormMensagens::Text() const {
    return ui->StaticText1->text();
}

bool TFormMensagens::IsOpen() const {
    return isVisible();
}

void TFormMensagens::CloseIfOpen() {
    if (isVisible())
        hide();
}

void TFormMensagens::FormActivate() {
    CentreOnScreen(this);
}

// Windows are mapped asynchronously and the pause runs no event loop: let the message be drawn
// first, once the window system has exposed this showing of it (the one before may still count).
void TFormMensagens::WaitUntilExposed(const ExposeWatch& fresh) {
    QWindow* window = windowHandle();
    const QDeadlineTimer limit(kExposeWaitMs);
    const auto drawable = [&] { return !window || (fresh.Seen() && window->isExposed()); };
    while (!drawable() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
        if (!drawable())
            QThread::yieldCurrentThread();
    }
}

// A long text (a report's full file name) widens the window up to the screen, then wraps: none of it is cut.
void TFormMensagens::FitText(const QString& text) {
    QLabel* label = ui->StaticText1;
    const int marginX = designText_.x();
    const int marginY = designText_.y();
    const int needed = label->fontMetrics().horizontalAdvance(text) + 2 * label->frameWidth() + 16;
    int width = qMax(designText_.width(), needed);
    if (const QScreen* s = screen())
        width = qMin(width, qMax(designText_.width(), s->availableGeometry().width() - 2 * marginX - 40));
    label->setWordWrap(width < needed);
    label->setText(text);
    const int height = label->wordWrap() ? qMax(designText_.height(), label->heightForWidth(width) + 8)
                                         : designText_.height();
    const QSize window(qMax(designSize_.width(), width + 2 * marginX),
                       qMax(designSize_.height(), height + 2 * marginY));
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(window);
    label->setGeometry((window.width() - width) / 2, marginY, width, height);
    ui->Bevel1->setGeometry(rect());
}

} // namespace zora
