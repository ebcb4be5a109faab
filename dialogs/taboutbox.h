#pragma once
// The about box: the program's picture and an OK button. Main thread only.

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}

namespace zora {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // false when the picture could not be decoded (the box then shows no picture)
    bool HasPicture() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui_;
};

} // namespace zora
