#include "tformnomeoperador.h"

#include "session/protocol.h"
#include "session/sessioncontroller.h"
#include "ui_tformnomeoperador.h"
#include "wiretext.h"

namespace zora {

TFormNomeOperador::TFormNomeOperador(SessionController& session, QWidget* parent)
    : SessionForm(session, parent) {}

QString TFormNomeOperador::EntryText() const {
    return ui->Edit1->text();
}

void TFormNomeOperador::NameWritten() {
    ui->Edit1->clear();
    if (isVisible())
        reject();
}

void TFormNomeOperador::FormActivate() {
    move(2, 42);
    ui->Edit1->setFocus();
}

void TFormNomeOperador::BitBtn1Click() {
    const QString padded = PadOperatorName(ui->Edit1->text());
    const auto bytes = EncodeForInstrument(padded);
    if (!bytes)
        return; // stays open with what was typed
    ui->Edit1->setText(padded);
    session_.SendOperatorName(*bytes);
    accept();
}

void TFormNomeOperador::BitBtn2Click() {
    reject();
}

} // namespace zora
