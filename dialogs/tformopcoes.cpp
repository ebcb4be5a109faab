/*
 * Runs the options menu. Avançar reads the checked radio button and refuses items once the
 * communication is over. It puts a password gate before every item except the last, then sends the
 * item to a session command or opens one of the item windows. The menu opens with memory download
 * selected and ignores Esc.
 */
#include "tformopcoes.h"

#include "dialogtexts.h"
#include "tformsenha.h"
#include "ui_tformopcoes.h"

#include <QRadioButton>

namespace zora {
namespace {
constexpr unsigned kBeep = 291;
}

TFormOpcoes::TFormOpcoes(ISessionCommands& session, const Seams& seams, const Opens& opens, QWidget* parent)
    : SessionForm(session, parent), seams_(seams), opens_(opens) {
    connect(ui->AdvanceButton, &QPushButton::clicked, this, &TFormOpcoes::AdvanceClick);
}

int TFormOpcoes::ItemIndex() const {
    // Buttons are found by the object names RadioGroup1_item0 to RadioGroup1_item6, matching the
    // Item values; if none is checked the result is -1.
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

void TFormOpcoes::FormActivate() {
    move(2, 42);
    SetItemIndex(DownloadMemory);
}

void TFormOpcoes::reject() {}

void TFormOpcoes::AdvanceClick() {
    const int item = ItemIndex();
    // With nothing checked (-1), Avançar does nothing.
    if (item < DownloadMemory || item > EndCommunication)
        return;
    // the time-out closed the port: a command would go nowhere and its answer never come
    if (item != EndCommunication && session_.CommunicationOver()) {
        seams_.ShowMessage(texts::CommunicationOver);
        return;
    }
    if (item != EndCommunication && !PasswordGate(item))
        return;
    RunItem(item);
}

// The password is asked in front of the first operation of a communication that needs it.
bool TFormOpcoes::PasswordGate(int item) {
    // The password is asked only while none has been accepted; once one is accepted, later items
    // of the same communication go straight through.
    if (!session_.PasswordAccepted())
        opens_.password->exec();
    if (session_.PasswordAccepted())
        return true;
    // For these three items, a refusal with an empty entry (Cancelar with nothing typed) stays
    // silent. For the other items, any refusal is counted and warned about.
    const bool quietWhenNothingTyped =
        item == DownloadMemory || item == EraseMemory || item == ToggleValueDisplay;
    if (!quietWhenNothingTyped || !opens_.password->EntryText().isEmpty()) {
        session_.PasswordRefused();
        seams_.ShowMessage(texts::WrongPassword);
    }
    return false;
}

void TFormOpcoes::RunItem(int item) {
    // the menu's idle time first; an item that sends a command then arms that command's own wait
    if (item != DownloadMemory)
        session_.ExtendWait(ISessionCommands::kMenuIdleTicks);
    switch (item) {
    case DownloadMemory:
        session_.PrepareDownload();
        break;
    case EraseMemory:
        if (seams_.ConfirmWarning(texts::ConfirmErase))
            session_.SendEraseMemory();
        break;
    case SetClock:
        session_.SendReadClock();
        opens_.clock->exec();
        break;
    case ChangeUserPassword:
        opens_.newPassword->exec();
        break;
    case ToggleValueDisplay:
        session_.SendToggleDisplay();
        break;
    case WriteOperatorName:
        opens_.operatorName->exec();
        break;
    case EndCommunication:
        seams_.MessageBeep(kBeep);
        // If the operator declines, the menu stays open and the communication goes on.
        if (!seams_.ConfirmWarning(texts::ConfirmEnd))
            return;
        session_.EndCommunication();
        ui->RadioGroup1->setFocus();
        accept();
        break;
    default:
        break;
    }
}

} // namespace zora
