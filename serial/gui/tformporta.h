#pragma once
// The port window: the first window of the start of a communication. It only records the
// operator's choice; the port is opened later by the start window. exec() returns Rejected
// when the operator cancels, and the start chain then stops.

#include "platform/gui/form.h"
#include "platform/seams.h"

namespace Ui {
class TFormPorta;
}

namespace zora {

class TFormPorta : public Form<Ui::TFormPorta> {
    Q_OBJECT

public:
    // The port list and the messages go through the seams.
    explicit TFormPorta(const Seams& seams, QWidget* parent = nullptr);

    // 0 until a choice was made; 1 COM1, 2 COM2, 3 the USB port named by PanelText().
    // Kept between communications.
    int PortChoice() const { return portChoice_; }
    QString PanelText() const;
    // The device name the choice stands for.
    QString ChosenPortName() const;

    void AdvanceClick(); // "Avançar"
    void CancelClick();
    void UsbOkClick(); // OK after a USB pick

protected:
    void reject() override;

private:
    void FormActivate() override;
    void ListUsbPorts();
    int CheckedItem() const;

    const Seams seams_;
    int portChoice_ = 0;
};

} // namespace zora
