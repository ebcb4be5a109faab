#pragma once
// The start-communication window: today's date is asked first, then "Iniciar Comunicação"
// opens the chosen port and asks the instrument who it is.

#include <QDialog>

#include <memory>

namespace Ui {
class TFormCom;
}

namespace zora {

class SessionController;

class TFormCom : public QDialog {
    Q_OBJECT

public:
    TFormCom(SessionController& session, QWidget* parent = nullptr);
    ~TFormCom() override;

    void FormActivate();
    void BitBtn1Click(); // "Iniciar Comunicação"
    void BitBtn2Click(); // "Cancelar"

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    std::unique_ptr<Ui::TFormCom> ui;
    SessionController& session_;
};

} // namespace zora
