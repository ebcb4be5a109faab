#pragma once
// The access password window. The instrument judges the password: any answer accepts it,
// silence refuses it. The OK button never closes the window: the answer or the time-out does.

#include "dialogs/sessionform.h"

namespace Ui {
class TFormSenha;
}

namespace zora {

class TFormSenha : public SessionForm<TFormSenha, Ui::TFormSenha> {
    Q_OBJECT

public:
    explicit TFormSenha(SessionController& session, QWidget* parent = nullptr);

    // What was typed; kept after Cancelar until the next opening.
    QString EntryText() const;

public slots:
    void BitBtn1Click(); // OK: send the password
    void BitBtn2Click(); // Cancelar

private:
    void FormActivate() override;
};

} // namespace zora
