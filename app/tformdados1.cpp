/*
 * The start chain's identification dialog: the session fills the four labels, and LabelTexts reads
 * them back in the same order. Advance accepts only once the session says the identification
 * arrived, and Cancel or Escape end the session.
 */
#include "tformdados1.h"

#include "dialogs/dialogtexts.h"
#include "session/protocol.h"
#include "ui_tformdados1.h"

namespace zora {

TFormDados1::TFormDados1(ISessionCommands& session, const Seams& seams, QWidget* parent)
    : SessionForm(session, parent), seams_(seams) {
    connect(ui->AdvanceButton, &QPushButton::clicked, this, &TFormDados1::AdvanceClick);
    connect(ui->CancelButton, &QPushButton::clicked, this, &TFormDados1::CancelClick);
}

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
    ui->AdvanceButton->setFocus();
    // Each activation asks the session to show the identification it holds.
    session_.ShowIdentification();
}

void TFormDados1::CancelClick() {
    session_.StopStartChain();
    session_.EndSession();
    // QDialog::reject, not the override, which would call CancelClick again.
    QDialog::reject();
}

void TFormDados1::reject() {
    CancelClick();
}

void TFormDados1::AdvanceClick() {
    if (session_.IdentificationArrived())
        accept();
    else
        seams_.ShowMessage(texts::WaitReceiving);
}

} // namespace zora
