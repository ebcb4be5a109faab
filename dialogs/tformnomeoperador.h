#pragma once
// The operator-name window: the name, padded to 16 characters, written into the instrument.

#include "platform/form.h"

namespace Ui {
class TFormNomeOperador;
}

namespace zora {

class SessionController;

class TFormNomeOperador : public Form<TFormNomeOperador, Ui::TFormNomeOperador> {
    Q_OBJECT

public:
    TFormNomeOperador(SessionController& session, QWidget* parent = nullptr);

    QString EntryText() const;
    // After the instrument confirmed the write: empty the entry and close.
    void NameWritten();

public slots:
    void BitBtn1Click(); // OK
    void BitBtn2Click(); // Cancelar

private:
    void FormActivate() override;

    SessionController& session_;
};

} // namespace zora
