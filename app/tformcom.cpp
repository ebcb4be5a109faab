#include "tformcom.h"

#include "serial/gui/tformporta.h"
#include "ui_tformcom.h"

#include <QTimer>

namespace zora {

TFormCom::TFormCom(ISessionCommands& session, const Opens& opens, QWidget* parent)
    : SessionForm(session, parent), opens_(opens) {
    connect(ui->StartButton, &QPushButton::clicked, this, &TFormCom::StartClick);
    connect(ui->CancelButton, &QPushButton::clicked, this, &TFormCom::CancelClick);
}

void TFormCom::FormActivate() {
    move(2, 42);
    // once this window stands on the screen; coming back from the date window is no new showing
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            opens_.date->exec();
    });
}

void TFormCom::StartClick() {
    session_.StartCommunication(opens_.port->ChosenPortName());
    accept();
}

void TFormCom::CancelClick() {
    session_.StopStartChain();
    QDialog::reject();
}

void TFormCom::reject() {
    CancelClick();
}

} // namespace zora
