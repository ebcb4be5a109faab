#pragma once
// The new user password window: the password typed twice, written into the instrument.

#include "platform/form.h"

namespace Ui {
class TFormSenhaNova;
}

namespace zora {

class SessionController;

class TFormSenhaNova : public Form<TFormSenhaNova, Ui::TFormSenhaNova> {
    Q_OBJECT

public:
    TFormSenhaNova(SessionController& session, QWidget* parent = nullptr);

public slots:
    void BitBtn1Click(); // OK
    void BitBtn2Click(); // Cancelar

private:
    void FormActivate() override;

    SessionController& session_;
};

} // namespace zora
