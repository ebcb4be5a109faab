#pragma once
// The exit question. exec() returns Accepted for "OK" and Rejected for "&Não", Esc or Enter;
// closing the main window on OK is the caller's business. Main thread only.

#include <QDialog>

#include <memory>

namespace Ui {
class TFormsair;
}

namespace zora {

class TFormsair : public QDialog {
    Q_OBJECT
public:
    explicit TFormsair(QWidget* parent = nullptr);
    ~TFormsair() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFormsair> ui_;
};

} // namespace zora
