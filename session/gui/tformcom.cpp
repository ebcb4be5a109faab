/*
 * Start-communication dialog. When it is shown by the program, it places itself and, once control
 * is back in the event loop, runs the date dialog modally. "Iniciar" starts the session on the
 * port picked in the port window and accepts. Cancel, Escape and the close box clear the continue
 * flag.
 */
#include "tformcom.h"

#include "dialogs/forms.h"
#include "dialogs/tformdata.h"
#include "serial/tformporta.h"
#include "session/sessioncontroller.h"
#include "ui_tformcom.h"

#include <QTimer>

#include <QShowEvent>

namespace zora {

TFormCom::TFormCom(SessionController& session, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFormCom>()), session_(session) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TFormCom::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TFormCom::BitBtn2Click);
}

TFormCom::~TFormCom() = default;

void TFormCom::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shows coming from the window system do not rerun the activation.
    if (!event->spontaneous())
        FormActivate();
}

void TFormCom::FormActivate() {
    move(2, 42);
    // once this window stands on the screen; coming back from the date window is no new showing
    QTimer::singleShot(0, this, [this] {
        // Skipped when the dialog closed before the queued call ran.
        if (isVisible())
            forms().FormData->exec();
    });
}

void TFormCom::BitBtn1Click() {
    session_.StartCommunication(forms().FormPorta->ChosenPortName());
    accept();
}

void TFormCom::BitBtn2Click() {
    session_.values().continueFlag = false;
    // Calls the base reject directly, since this class's reject calls back into BitBtn2Click.
    QDialog::reject();
}

void TFormCom::reject() {
    BitBtn2Click();
}

} // namespace zora
