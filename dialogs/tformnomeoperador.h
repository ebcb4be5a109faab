#pragma once
// The operator-name window: the name, padded to 16 characters, written into the instrument.

#include "dialogs/sessionform.h"
#include "platform/seams.h"

namespace Ui {
class TFormNomeOperador;
}

namespace zora {

class TFormNomeOperador : public SessionForm<Ui::TFormNomeOperador> {
    Q_OBJECT

public:
    TFormNomeOperador(ISessionCommands& session, const Seams& seams, QWidget* parent = nullptr);

    QString EntryText() const;
    // After the instrument confirmed the write: empty the entry and close.
    void NameWritten();

    void OkClick();
    void CancelClick();

private:
    void FormActivate() override;

    const Seams seams_;
};

} // namespace zora
