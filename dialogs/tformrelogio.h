#pragma once
// The clock window: the instrument's clock as it answered beside the PC's, and the button
// that sets the instrument's clock from the PC's. It stays open to show the new clock.

#include "dialogs/sessionform.h"

namespace Ui {
class TFormRelogio;
}

namespace zora {

class TFormRelogio : public SessionForm<Ui::TFormRelogio> {
    Q_OBJECT

public:
    explicit TFormRelogio(ISessionCommands& session, QWidget* parent = nullptr);

    void ShowClock(const QString& device, const QString& pc);
    QString DeviceClockText() const;
    QString PcClockText() const;

    void SetClockClick(); // "Acertar Relógio"
    void BackClick();     // "Voltar"

protected:
    void reject() override; // Esc does nothing here

private:
    void FormActivate() override;
};

} // namespace zora
