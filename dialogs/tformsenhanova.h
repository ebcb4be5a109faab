#pragma once
// The new user password window: the password typed twice, written into the instrument.

#include "dialogs/sessionform.h"

namespace Ui {
class TFormSenhaNova;
}

namespace zora {

class TFormSenhaNova : public SessionForm<TFormSenhaNova, Ui::TFormSenhaNova> {
    Q_OBJECT

public:
    explicit TFormSenhaNova(SessionController& session, QWidget* parent = nullptr);

public slots:
    void BitBtn1Click(); // OK
    void BitBtn2Click(); // Cancelar

private:
    void FormActivate() override;
};

} // namespace zora
