#pragma once
// The progress window of a memory download: a borderless strip kept above the other windows,
// shown without waiting and without taking the focus. Main thread only.

#include <QDialog>

#include <memory>

namespace Ui {
class TFormMensag;
}

namespace zora {

class TFormMensag : public QDialog {
    Q_OBJECT
public:
    explicit TFormMensag(QWidget* parent = nullptr);
    ~TFormMensag() override;

    // percent of the download, 0 to 100; values outside are clamped
    void SetProgress(int percent);
    int Progress() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();

    std::unique_ptr<Ui::TFormMensag> ui_;
};

} // namespace zora
