/*
 * Pads the operator's name, encodes it for the instrument on OK and hands the bytes to the
 * session. NameWritten later empties the entry and closes the window once the write is confirmed.
 */
#include "tformnomeoperador.h"

#include "ui_tformnomeoperador.h"
#include "wiretext.h"

namespace zora {

TFormNomeOperador::TFormNomeOperador(ISessionCommands& session, const Seams& seams, QWidget* parent)
    : SessionForm(session, parent), seams_(seams) {
    connect(ui->OkButton, &QPushButton::clicked, this, &TFormNomeOperador::OkClick);
    connect(ui->CancelButton, &QPushButton::clicked, this, &TFormNomeOperador::CancelClick);
}

QString TFormNomeOperador::EntryText() const {
    return ui->Edit1->text();
}

void TFormNomeOperador::NameWritten() {
    ui->Edit1->clear();
    // Only a window still open is rejected; after OK it has already been accepted.
    if (isVisible())
        reject();
}

void TFormNomeOperador::FormActivate() {
    move(2, 42);
    ui->Edit1->setFocus();
}

void TFormNomeOperador::OkClick() {
    const QString padded = PadOperatorName(ui->Edit1->text());
    const auto bytes = EncodeForInstrument(padded, *seams_.messageBox);
    if (!bytes)
        return; // stays open with what was typed
    // The entry then shows the padded name, which is the form that was sent.
    ui->Edit1->setText(padded);
    session_.SendOperatorName(*bytes);
    accept();
}

void TFormNomeOperador::CancelClick() {
    reject();
}

} // namespace zora
