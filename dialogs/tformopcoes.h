#pragma once
// The options menu: the hub of a communication. It stays open until the operator ends the
// communication with its last item; every operation returns to it.

#include "dialogs/sessionform.h"

namespace Ui {
class TFormOpcoes;
}

namespace zora {

class TFormOpcoes : public SessionForm<TFormOpcoes, Ui::TFormOpcoes> {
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

    explicit TFormOpcoes(SessionController& session, QWidget* parent = nullptr);

    int ItemIndex() const;
    void SetItemIndex(int index);

public slots:
    void BitBtn2Click(); // "Avançar"

protected:
    void reject() override; // no way out but the last item

private:
    void FormActivate() override;

    bool PasswordGate(int item);
    void RunItem(int item);
};

} // namespace zora
