#include "tformrelogio.h"

#include "session/sessioncontroller.h"
#include "ui_tformrelogio.h"

#include <QShowEvent>

namespace zora {

TFormRelogio::TFormRelogio(SessionController& session, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFormRelogio>()), session_(session) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TFormRelogio::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TFormRelogio::BitBtn2Click);
}

TFormRelogio::~TFormRelogio() = default;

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

void TFormRelogio::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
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
