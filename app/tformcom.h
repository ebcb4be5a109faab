#pragma once
// The start-communication window: today's date is asked first, then "Iniciar Comunicação"
// opens the chosen port and asks the instrument who it is.

#include "dialogs/sessionform.h"

namespace Ui {
class TFormCom;
}

namespace zora {

class TFormPorta;

class TFormCom : public SessionForm<Ui::TFormCom> {
    Q_OBJECT

public:
    // The date window it opens and the port window that holds the choice. Both are made after
    // this window, so it is given where the program keeps them.
    struct Opens {
        QDialog* date = nullptr;
        const TFormPorta* port = nullptr;
    };

    TFormCom(ISessionCommands& session, const Opens& opens, QWidget* parent = nullptr);

    void StartClick(); // "Iniciar Comunicação"
    void CancelClick();

protected:
    void reject() override;

private:
    void FormActivate() override;

    const Opens& opens_;
};

} // namespace zora
