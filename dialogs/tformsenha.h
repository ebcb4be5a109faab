#pragma once
// The access password window. The instrument judges the password: any answer accepts it,
// silence refuses it. The OK button never closes the window: the answer or the time-out does.

#include <QDialog>

#include <memory>

namespace Ui {
class TFormSenha;
}

namespace zora {

class SessionController;

class TFormSenha : public QDialog {
    Q_OBJECT

public:
    TFormSenha(SessionController& session, QWidget* parent = nullptr);
    ~TFormSenha() override;

    // What was typed; kept after Cancelar until the next opening.
    QString EntryText() const;

    void FormActivate();
    void BitBtn1Click(); // OK: send the password
    void BitBtn2Click(); // Cancelar

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFormSenha> ui;
    SessionController& session_;
};

} // namespace zora
