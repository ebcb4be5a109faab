#pragma once
// The options menu: the hub of a communication. It stays open until the operator ends the
// communication with its last item; every operation returns to it.

#include "dialogs/sessionform.h"
#include "platform/seams.h"

namespace Ui {
class TFormOpcoes;
}

namespace zora {

class TFormSenha;

class TFormOpcoes : public SessionForm<Ui::TFormOpcoes> {
    Q_OBJECT

public:
    enum Item {
        DownloadMemory = 0,
        EraseMemory = 1,
        SetClock = 2,
        ChangeUserPassword = 3,
        ToggleValueDisplay = 4,
        WriteOperatorName = 5,
        EndCommunication = 6,
    };

    // The windows the items open. They are made after the menu, so the menu is given where
    // the program keeps them; they are there before the menu is first shown.
    struct Opens {
        TFormSenha* password = nullptr;
        QDialog* clock = nullptr;
        QDialog* newPassword = nullptr;
        QDialog* operatorName = nullptr;
    };

    // Messages, confirmations and the beep go through the seams.
    TFormOpcoes(ISessionCommands& session, const Seams& seams, const Opens& opens, QWidget* parent = nullptr);

    int ItemIndex() const;
    void SetItemIndex(int index);

    void AdvanceClick(); // "Avançar"

protected:
    void reject() override; // no way out but the last item

private:
    void FormActivate() override;

    bool PasswordGate(int item);
    void RunItem(int item);

    const Seams seams_;
    const Opens& opens_;
};

} // namespace zora
