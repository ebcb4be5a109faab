#pragma once
// The options menu: the hub of a communication. It stays open until the operator ends the
// communication with its last item; every operation returns to it.

#include <QDialog>

#include <memory>

namespace Ui {
class TFormOpcoes;
}

namespace zora {

class SessionController;

class TFormOpcoes : public QDialog {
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

    TFormOpcoes(SessionController& session, QWidget* parent = nullptr);
    ~TFormOpcoes() override;

    int ItemIndex() const;
    void SetItemIndex(int index);

    void FormActivate();
    void BitBtn2Click(); // "Avançar"

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override; // no way out but the last item

private:
    bool PasswordGate(int item);
    void RunItem(int item);

    std::unique_ptr<Ui::TFormOpcoes> ui;
    SessionController& session_;
};

} // namespace zora
