#include "tformcom.h"

#include "dialogs/forms.h"
#include "dialogs/tformdata.h"
#include "serial/gui/tformporta.h"
#include "session/sessioncontroller.h"
#include "ui_tformcom.h"

#include <QTimer>

namespace zora {

TFormCom::TFormCom(SessionController& session, QWidget* parent) : SessionForm(session, parent) {}

void TFormCom::FormActivate() {
    move(2, 42);
    // once this window stands on the screen; coming back from the date window is no new showing
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            forms().FormData->exec();
    });
}

void TFormCom::BitBtn1Click() {
    session_.StartCommunication(forms().FormPorta->ChosenPortName());
    accept();
}

void TFormCom::BitBtn2Click() {
    session_.StopStartChain();
    QDialog::reject();
}

void TFormCom::reject() {
    BitBtn2Click();
}

} // namespace zora
