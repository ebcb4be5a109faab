#pragma once
// The start-communication window: today's date is asked first, then "Iniciar Comunicação"
// opens the chosen port and asks the instrument who it is.

#include "platform/form.h"

namespace Ui {
class TFormCom;
}

namespace zora {

class SessionController;

class TFormCom : public Form<TFormCom, Ui::TFormCom> {
    Q_OBJECT

public:
    TFormCom(SessionController& session, QWidget* parent = nullptr);

public slots:
    void BitBtn1Click(); // "Iniciar Comunicação"
    void BitBtn2Click(); // "Cancelar"

protected:
    void reject() override;

private:
    void FormActivate() override;

    SessionController& session_;
};

} // namespace zora
