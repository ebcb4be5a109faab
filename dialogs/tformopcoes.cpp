#include "tformopcoes.h"

#include "forms.h"
#include "platform/seams.h"
#include "session/sessioncontroller.h"
#include "session/texts.h"
#include "tformnomeoperador.h"
#include "tformrelogio.h"
#include "tformsenha.h"
#include "tformsenhanova.h"
#include "ui_tformopcoes.h"

#include <QRadioButton>

#include <QShowEvent>

namespace zora {
namespace {
constexpr unsigned kBeep = 291;
}

TFormOpcoes::TFormOpcoes(SessionController& session, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFormOpcoes>()), session_(session) {
    ui->setupUi(this);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TFormOpcoes::BitBtn2Click);
}

TFormOpcoes::~TFormOpcoes() = default;

int TFormOpcoes::ItemIndex() const {
    for (int i = 0; i < 7; ++i) {
        const auto* b =
            ui->RadioGroup1->findChild<QRadioButton*>(QStringLiteral("RadioGroup1_item%1").arg(i));
        if (b && b->isChecked())
            return i;
    }
    return -1;
}

void TFormOpcoes::SetItemIndex(int index) {
    if (auto* b = ui->RadioGroup1->findChild<QRadioButton*>(QStringLiteral("RadioGroup1_item%1").arg(index)))
        b->setChecked(true);
}

void TFormOpcoes::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void TFormOpcoes::FormActivate() {
    move(2, 42);
    SetItemIndex(DownloadMemory);
}

void TFormOpcoes::reject() {}

void TFormOpcoes::BitBtn2Click() {
    const int item = ItemIndex();
    if (item < DownloadMemory || item > EndCommunication)
        return;
    if (item != EndCommunication && !PasswordGate(item))
        return;
    RunItem(item);
}

// The password is asked in front of the first operation of a communication that needs it.
bool TFormOpcoes::PasswordGate(int item) {
    SessionValues& v = session_.values();
    if (!v.passwordAccepted)
        forms().FormSenha->exec();
    if (v.passwordAccepted)
        return true;
    const bool quietWhenNothingTyped =
        item == DownloadMemory || item == EraseMemory || item == ToggleValueDisplay;
    if (!quietWhenNothingTyped || !forms().FormSenha->EntryText().isEmpty()) {
        v.tickLimit = 60;
        ShowMessage(texts::WrongPassword);
    }
    return false;
}

void TFormOpcoes::RunItem(int item) {
    SessionValues& v = session_.values();
    switch (item) {
    case DownloadMemory:
        session_.PrepareDownload();
        break;
    case EraseMemory:
        v.tickLimit = 60;
        if (ConfirmWarning(texts::ConfirmErase))
            session_.SendEraseMemory();
        break;
    case SetClock:
        session_.SendReadClock();
        forms().FormRelogio->exec();
        break;
    case ChangeUserPassword:
        v.tickLimit = 60;
        forms().FormSenhaNova->exec();
        break;
    case ToggleValueDisplay:
        v.tickLimit = 60;
        session_.SendToggleDisplay();
        break;
    case WriteOperatorName:
        v.tickLimit = 60;
        forms().FormNomeOperador->exec();
        break;
    case EndCommunication:
        v.tickLimit = 60;
        MessageBeep(kBeep);
        if (!ConfirmWarning(texts::ConfirmEnd))
            return;
        session_.SendEndCommunication();
        v.continueFlag = false;
        session_.EndSession();
        ui->RadioGroup1->setFocus();
        accept();
        break;
    default:
        break;
    }
}

} // namespace zora
