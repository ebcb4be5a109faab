/*
 * Identification dialog. When it is shown by the program, it places itself, focuses the second
 * button and asks the controller to show the identification; ShowIdentificationLabels fills the
 * four labels from a view. The second button accepts only in StatePassword and otherwise shows the
 * waiting text. The first button, Escape and the close box clear the continue flag, end the
 * session and reject.
 */
#include "tformdados1.h"

#include "platform/seams.h"
#include "session/protocol.h"
#include "session/sessioncontroller.h"
#include "session/texts.h"
#include "ui_tformdados1.h"

#include <QShowEvent>

namespace zora {

TFormDados1::TFormDados1(SessionController& session, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFormDados1>()), session_(session) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TFormDados1::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TFormDados1::BitBtn2Click);
}

TFormDados1::~TFormDados1() = default;

void TFormDados1::ShowIdentificationLabels(const IdentificationView& labels) {
    ui->Label_mod->setText(labels.model);
    ui->Label_serie->setText(labels.serial);
    ui->Label_sver->setText(labels.software);
    ui->Label_hver->setText(labels.hardware);
}

QStringList TFormDados1::LabelTexts() const {
    // The texts come back in the order they are set: model, serial, software, hardware.
    return {ui->Label_mod->text(), ui->Label_serie->text(), ui->Label_sver->text(), ui->Label_hver->text()};
}

void TFormDados1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void TFormDados1::FormActivate() {
    move(2, 42);
    ui->BitBtn2->setFocus();
    session_.ShowIdentification();
}

void TFormDados1::BitBtn1Click() {
    session_.values().continueFlag = false;
    session_.EndSession();
    // Calls the base reject directly, since this class's reject calls back into BitBtn1Click.
    QDialog::reject();
}

void TFormDados1::reject() {
    BitBtn1Click();
}

void TFormDados1::BitBtn2Click() {
    // Until the state reaches StatePassword, the dialog stays open and shows only the waiting
    // message.
    if (session_.values().state == StatePassword)
        accept();
    else
        ShowMessage(texts::WaitReceiving);
}

} // namespace zora
