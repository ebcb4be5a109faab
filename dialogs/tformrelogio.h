#pragma once
// The clock window: the instrument's clock as it answered beside the PC's, and the button
// that sets the instrument's clock from the PC's. It stays open to show the new clock.

#include <QDialog>

#include <memory>

namespace Ui {
class TFormRelogio;
}

namespace zora {

class SessionController;

class TFormRelogio : public QDialog {
    Q_OBJECT

public:
    TFormRelogio(SessionController& session, QWidget* parent = nullptr);
    ~TFormRelogio() override;

    void ShowClock(const QString& device, const QString& pc);
    QString DeviceClockText() const;
    QString PcClockText() const;

    void FormActivate();
    void BitBtn1Click(); // "Acertar Relógio"
    void BitBtn2Click(); // "Voltar"

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override; // Esc does nothing here

private:
    std::unique_ptr<Ui::TFormRelogio> ui;
    SessionController& session_;
};

} // namespace zora
