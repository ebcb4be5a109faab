#pragma once
// The start-communication window: today's date is asked first, then "Iniciar Comunicação"
// opens the chosen port and asks the instrument who it is.

#include "dialogs/sessionform.h"

namespace Ui {
class TFormCom;
}

namespace zora {

class TFormCom : public SessionForm<TFormCom, Ui::TFormCom> {
    Q_OBJECT

public:
    explicit TFormCom(SessionController& session, QWidget* parent = nullptr);

public slots:
    void BitBtn1Click(); // "Iniciar Comunicação"
    void BitBtn2Click(); // "Cancelar"

protected:
    void reject() override;

private:
    void FormActivate() override;
};

} // namespace zora
