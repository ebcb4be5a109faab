#pragma once
// The exit question. exec() returns Accepted for "OK" and Rejected for "&Não", Esc or Enter;
// closing the main window on OK is the caller's business. Main thread only.

#include "platform/gui/form.h"

namespace Ui {
class TFormsair;
}

namespace zora {

class TFormsair : public Form<Ui::TFormsair> {
    Q_OBJECT
public:
    explicit TFormsair(QWidget* parent = nullptr);

private:
    void FormActivate() override;
};

} // namespace zora
