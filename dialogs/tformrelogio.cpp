/*
 * Shows the instrument's clock beside the PC's and asks the session to set the instrument's clock.
 * Only Voltar closes the window, because it calls the base reject past the empty override.
 */
#include "tformrelogio.h"

#include "ui_tformrelogio.h"

namespace zora {

TFormRelogio::TFormRelogio(ISessionCommands& session, QWidget* parent) : SessionForm(session, parent) {
    connect(ui->SetClockButton, &QPushButton::clicked, this, &TFormRelogio::SetClockClick);
    connect(ui->BackButton, &QPushButton::clicked, this, &TFormRelogio::BackClick);
}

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
    // Both labels are blanked each time the window opens, so no clock from an earlier opening is
    // shown before the session fills them.
    ShowClock(QString(), QString());
}

void TFormRelogio::SetClockClick() {
    session_.SendSetClock();
}

void TFormRelogio::BackClick() {
    QDialog::reject();
}

void TFormRelogio::reject() {}

} // namespace zora
