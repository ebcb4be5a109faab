#pragma once
// The port window: the first window of the start of a communication. It only records the
// operator's choice; the port is opened later by the start window.

#include <QDialog>

#include <memory>

namespace Ui {
class TFormPorta;
}

namespace zora {

struct SessionValues;

class TFormPorta : public QDialog {
    Q_OBJECT

public:
    TFormPorta(SessionValues& session, QWidget* parent = nullptr);
    ~TFormPorta() override;

    // 0 until a choice was made; 1 COM1, 2 COM2, 3 the USB port named by PanelText().
    // Kept between communications.
    int PortChoice() const { return portChoice_; }
    QString PanelText() const;
    // The device name the choice stands for.
    QString ChosenPortName() const;

    // handlers
    void FormActivate();
    void BitBtn1Click(); // "Avançar"
    void BitBtn2Click(); // "Cancelar"
    void BitBtn3Click(); // OK after a USB pick

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void ListUsbPorts();
    int CheckedItem() const;

    std::unique_ptr<Ui::TFormPorta> ui;
    SessionValues& session_;
    int portChoice_ = 0;
};

} // namespace zora
