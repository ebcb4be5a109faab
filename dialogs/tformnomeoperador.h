#pragma once
// The operator-name window: the name, padded to 16 characters, written into the instrument.

#include "dialogs/sessionform.h"

namespace Ui {
class TFormNomeOperador;
}

namespace zora {

class TFormNomeOperador : public SessionForm<TFormNomeOperador, Ui::TFormNomeOperador> {
    Q_OBJECT

public:
    explicit TFormNomeOperador(SessionController& session, QWidget* parent = nullptr);

    QString EntryText() const;
    // After the instrument confirmed the write: empty the entry and close.
    void NameWritten();

public slots:
    void BitBtn1Click(); // OK
    void BitBtn2Click(); // Cancelar

private:
    void FormActivate() override;
};

} // namespace zora
