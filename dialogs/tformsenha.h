#pragma once
// The access password window. The instrument judges the password: any answer accepts it,
// silence refuses it. The OK button never closes the window: the answer or the time-out does.

#include "dialogs/sessionform.h"
#include "platform/seams.h"

namespace Ui {
class TFormSenha;
}

namespace zora {

class TFormSenha : public SessionForm<Ui::TFormSenha> {
    Q_OBJECT

public:
    TFormSenha(ISessionCommands& session, const Seams& seams, QWidget* parent = nullptr);

    // What was typed; kept after Cancelar until the next opening.
    QString EntryText() const;

    void OkClick(); // sends the password
    void CancelClick();

private:
    void FormActivate() override;

    const Seams seams_;
};

} // namespace zora
