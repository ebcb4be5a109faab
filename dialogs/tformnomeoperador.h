#pragma once
// The operator-name window: the name, padded to 16 characters, written into the instrument.

#include <QDialog>

#include <memory>

namespace Ui {
class TFormNomeOperador;
}

namespace zora {

class SessionController;

class TFormNomeOperador : public QDialog {
    Q_OBJECT

public:
    TFormNomeOperador(SessionController& session, QWidget* parent = nullptr);
    ~TFormNomeOperador() override;

    QString EntryText() const;
    // After the instrument confirmed the write: empty the entry and close.
    void NameWritten();

    void FormActivate();
    void BitBtn1Click(); // OK
    void BitBtn2Click(); // Cancelar

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFormNomeOperador> ui;
    SessionController& session_;
};

} // namespace zora
