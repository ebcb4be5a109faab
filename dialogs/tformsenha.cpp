#include "tformsenha.h"

#include "platform/seams.h"
#include "session/sessioncontroller.h"
#include "session/texts.h"
#include "ui_tformsenha.h"
#include "wiretext.h"

namespace zora {

TFormSenha::TFormSenha(SessionController& session, QWidget* parent) : SessionForm(session, parent) {}

QString TFormSenha::EntryText() const {
    return ui->Edit1->text();
}

void TFormSenha::FormActivate() {
    move(15, 62);
    ui->Edit1->clear();
    ui->Edit1->setFocus();
}

void TFormSenha::BitBtn1Click() {
    const QString typed = ui->Edit1->text();
    if (typed.isEmpty()) {
        ShowMessage(texts::EnterPassword);
        return;
    }
    if (const auto bytes = EncodeForInstrument(typed))
        session_.SendPassword(*bytes);
}

void TFormSenha::BitBtn2Click() {
    reject();
}

} // namespace zora
