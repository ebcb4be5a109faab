#include "tformsenhanova.h"

#include "maskedtext.h"
#include "platform/seams.h"
#include "session/sessioncontroller.h"
#include "session/texts.h"
#include "ui_tformsenhanova.h"
#include "wiretext.h"

namespace zora {

TFormSenhaNova::TFormSenhaNova(SessionController& session, QWidget* parent) : SessionForm(session, parent) {}

void TFormSenhaNova::FormActivate() {
    move(2, 42);
    ui->MaskEditSenhaNova->clear();
    ui->MaskEditCSenhaNova->clear();
    ui->MaskEditSenhaNova->setFocus();
}

void TFormSenhaNova::BitBtn1Click() {
    const QString blank(4, QLatin1Char(' '));
    const QString typed = MaskedText(ui->MaskEditSenhaNova);
    const QString confirmed = MaskedText(ui->MaskEditCSenhaNova);
    if (typed == blank || confirmed == blank || typed != confirmed) {
        ShowMessage(texts::EnterValidPassword);
        return;
    }
    const auto bytes = EncodeForInstrument(typed);
    if (!bytes)
        return;
    session_.SendNewPassword(*bytes);
    accept();
}

void TFormSenhaNova::BitBtn2Click() {
    reject();
}

} // namespace zora
