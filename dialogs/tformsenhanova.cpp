/*
 * Asks for a new password typed twice and, once both entries match and neither is blank, sends its
 * Windows-1252 bytes to the instrument through the session and closes accepted. FormActivate
 * empties both fields on each showing. A field holding four spaces counts as empty.
 */
#include "tformsenhanova.h"

#include "dialogtexts.h"
#include "maskedtext.h"
#include "ui_tformsenhanova.h"
#include "wiretext.h"

namespace zora {

TFormSenhaNova::TFormSenhaNova(ISessionCommands& session, const Seams& seams, QWidget* parent)
    : SessionForm(session, parent), seams_(seams) {
    connect(ui->OkButton, &QPushButton::clicked, this, &TFormSenhaNova::OkClick);
    connect(ui->CancelButton, &QPushButton::clicked, this, &TFormSenhaNova::CancelClick);
}

void TFormSenhaNova::FormActivate() {
    move(2, 42);
    ui->MaskEditSenhaNova->clear();
    ui->MaskEditCSenhaNova->clear();
    ui->MaskEditSenhaNova->setFocus();
}

void TFormSenhaNova::OkClick() {
    const QString blank(4, QLatin1Char(' '));
    const QString typed = MaskedText(ui->MaskEditSenhaNova);
    const QString confirmed = MaskedText(ui->MaskEditCSenhaNova);
    if (typed == blank || confirmed == blank || typed != confirmed) {
        seams_.ShowMessage(texts::EnterValidPassword);
        return;
    }
    // A character with no Windows-1252 byte has already been reported by EncodeForInstrument, so
    // the window stays open and nothing is sent.
    const auto bytes = EncodeForInstrument(typed, *seams_.messageBox);
    if (!bytes)
        return;
    session_.SendNewPassword(*bytes);
    accept();
}

void TFormSenhaNova::CancelClick() {
    reject();
}

} // namespace zora
