#include "tformrelogio.h"

#include "session/sessioncontroller.h"
#include "ui_tformrelogio.h"

namespace zora {

TFormRelogio::TFormRelogio(SessionController& session, QWidget* parent) : SessionForm(session, parent) {}

void TFormRelogio::ShowClock(const QString& device, const QString& pc) {
    ui->Label_datahora->setText(device);
    ui->Label_datahora_micro->setText(pc);
}

QString TFormRelogio::DeviceClockText() const {
    return ui->Label_datahora->text();
}
QString TFormRelogio::PcClockText() const {
    return ui->Label_datahora_micro->text();
}

void TFormRelogio::FormActivate() {
    ShowClock(QString(), QString());
}

void TFormRelogio::BitBtn1Click() {
    session_.SendSetClock();
}

void TFormRelogio::BitBtn2Click() {
    QDialog::reject();
}

void TFormRelogio::reject() {}

} // namespace zora
