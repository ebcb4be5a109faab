/*
 * Collects the password and sends its encoded bytes through the session. OK never closes the
 * window; from here only Cancelar does.
 */
#include "tformsenha.h"

#include "dialogtexts.h"
#include "ui_tformsenha.h"
#include "wiretext.h"

namespace zora {

TFormSenha::TFormSenha(ISessionCommands& session, const Seams& seams, QWidget* parent)
    : SessionForm(session, parent), seams_(seams) {
    connect(ui->OkButton, &QPushButton::clicked, this, &TFormSenha::OkClick);
    connect(ui->CancelButton, &QPushButton::clicked, this, &TFormSenha::CancelClick);
}

QString TFormSenha::EntryText() const {
    return ui->Edit1->text();
}

void TFormSenha::FormActivate() {
    move(15, 62);
    // Clearing the entry on each opening makes EntryText hold only what was typed this time.
    ui->Edit1->clear();
    ui->Edit1->setFocus();
}

void TFormSenha::OkClick() {
    const QString typed = ui->Edit1->text();
    if (typed.isEmpty()) {
        seams_.ShowMessage(texts::EnterPassword);
        return;
    }
    // If the encoder refuses the entry, nothing is sent and the window stays open.
    if (const auto bytes = EncodeForInstrument(typed, *seams_.messageBox))
        session_.SendPassword(*bytes);
}

void TFormSenha::CancelClick() {
    reject();
}

} // namespace zora
