#include "tformdados1.h"

#include "platform/seams.h"
#include "session/protocol.h"
#include "session/sessioncontroller.h"
#include "session/texts.h"
#include "ui_tformdados1.h"

namespace zora {

TFormDados1::TFormDados1(SessionController& session, QWidget* parent) : SessionForm(session, parent) {}

void TFormDados1::ShowIdentificationLabels(const IdentificationView& labels) {
    ui->Label_mod->setText(labels.model);
    ui->Label_serie->setText(labels.serial);
    ui->Label_sver->setText(labels.software);
    ui->Label_hver->setText(labels.hardware);
}

QStringList TFormDados1::LabelTexts() const {
    return {ui->Label_mod->text(), ui->Label_serie->text(), ui->Label_sver->text(), ui->Label_hver->text()};
}

void TFormDados1::FormActivate() {
    move(2, 42);
    ui->BitBtn2->setFocus();
    session_.ShowIdentification();
}

void TFormDados1::BitBtn1Click() {
    session_.StopStartChain();
    session_.EndSession();
    QDialog::reject();
}

void TFormDados1::reject() {
    BitBtn1Click();
}

void TFormDados1::BitBtn2Click() {
    if (session_.IdentificationArrived())
        accept();
    else
        ShowMessage(texts::WaitReceiving);
}

} // namespace zora
