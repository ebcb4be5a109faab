#pragma once
// The new user password window: the password typed twice, written into the instrument.

#include <QDialog>

#include <memory>

namespace Ui {
class TFormSenhaNova;
}

namespace zora {

class SessionController;

class TFormSenhaNova : public QDialog {
    Q_OBJECT

public:
    TFormSenhaNova(SessionController& session, QWidget* parent = nullptr);
    ~TFormSenhaNova() override;

    void FormActivate();
    void BitBtn1Click(); // OK
    void BitBtn2Click(); // Cancelar

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFormSenhaNova> ui;
    SessionController& session_;
};

} // namespace zora
