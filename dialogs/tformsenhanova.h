#pragma once
// The new user password window: the password typed twice, written into the instrument.

#include "dialogs/sessionform.h"
#include "platform/seams.h"

namespace Ui {
class TFormSenhaNova;
}

namespace zora {

class TFormSenhaNova : public SessionForm<Ui::TFormSenhaNova> {
    Q_OBJECT

public:
    TFormSenhaNova(ISessionCommands& session, const Seams& seams, QWidget* parent = nullptr);

    void OkClick();
    void CancelClick();

private:
    void FormActivate() override;

    const Seams seams_;
};

} // namespace zora
