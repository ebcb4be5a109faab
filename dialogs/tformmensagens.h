#pragma once
// The timed message: a text shown for a fixed time while the main thread waits, then closed.
// It cannot be dismissed. Main thread only. No timer fires and no input is handled while it
// is shown; posted events may run while the window system first draws it (a few ms).

#include <QDialog>

#include <memory>

namespace Ui {
class TFormMensagens;
}

namespace zora {

class TFormMensagens : public QDialog {
    Q_OBJECT
public:
    explicit TFormMensagens(QWidget* parent = nullptr);
    ~TFormMensagens() override;

    // Shows text, paints it and the window behind at once, blocks for ms milliseconds through
    // the pause seam, closes, and paints the window behind again. behind defaults to the
    // parent's window, else to the window that was active.
    void TimedMessage(const QString& text, int ms, QWidget* behind = nullptr);

    QString Text() const;
    bool IsOpen() const;
    void CloseIfOpen();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static constexpr int kExposeWaitMs = 250;

    void WaitUntilExposed();
    void FitText(const QString& text);

    std::unique_ptr<Ui::TFormMensagens> ui_;
    QSize designSize_;
    QRect designText_;
};

} // namespace zora
