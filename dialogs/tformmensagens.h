#pragma once
// The timed message: a text shown for a fixed time while the main thread waits, then closed.
// It cannot be dismissed. Main thread only. No timer fires and no input is handled while it
// is shown; posted events may run while the window system first draws it (a few ms).

#include "platform/gui/form.h"
#include "platform/seams.h"

namespace Ui {
class TFormMensagens;
}

namespace zora {

class ExposeWatch;

class TFormMensagens : public Form<Ui::TFormMensagens> {
    Q_OBJECT
public:
    // The pause seam holds the message on the screen.
    explicit TFormMensagens(const Seams& seams, QWidget* parent = nullptr);

    // Shows text, paints it and the window behind at once, blocks for ms milliseconds through
    // the pause seam, closes, and paints the window behind again. behind defaults to the
    // parent's window, else to the window that was active.
    void TimedMessage(const QString& text, int ms, QWidget* behind = nullptr);

    QString Text() const;
    bool IsOpen() const;
    void CloseIfOpen();

private:
    static constexpr int kExposeWaitMs = 250;

    void FormActivate() override;
    void WaitUntilExposed(const ExposeWatch& fresh);
    void FitText(const QString& text);

    const Seams seams_;
    QSize designSize_;
    QRect designText_;
};

} // namespace zora
