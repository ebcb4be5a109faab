/*
 * Drives the port dialog. Avançar reads which of the three radio buttons is checked. For COM1 or
 * COM2 it records the choice and accepts at once. For the third item it widens the window and
 * lists the serial ports, and the operator confirms one with the OK button. The choice stays in
 * portChoice_, and ChosenPortName() turns it into a name, reading the panel for choice 3, so the
 * panel text must hold the port before the dialog is accepted. The port list and messages come
 * through the seams.
 */
#include "tformporta.h"

#include "serial/gui/porttexts.h"
#include "ui_tformporta.h"

#include <QRadioButton>

namespace zora {

TFormPorta::TFormPorta(const Seams& seams, QWidget* parent) : Form(parent), seams_(seams) {
    connect(ui->AdvanceButton, &QPushButton::clicked, this, &TFormPorta::AdvanceClick);
    connect(ui->CancelButton, &QPushButton::clicked, this, &TFormPorta::CancelClick);
    connect(ui->UsbOkButton, &QPushButton::clicked, this, &TFormPorta::UsbOkClick);
    // the panel follows the list when the operator may choose among several adapters
    connect(ui->ComboBox1, &QComboBox::currentTextChanged, ui->Panel1, &QLabel::setText);
}

QString TFormPorta::PanelText() const {
    return ui->Panel1->text();
}

QString TFormPorta::ChosenPortName() const {
    // Choice 0, or any other value outside 1 to 3, yields an empty name.
    switch (portChoice_) {
    case 1:
        return QStringLiteral("COM1");
    case 2:
        return QStringLiteral("COM2");
    case 3:
        return PanelText();
    default:
        return {};
    }
}

// Each activation checks the first item again, so an earlier choice is not preselected;
// portChoice_ keeps its old value until Avançar changes it.
void TFormPorta::FormActivate() {
    move(2, 42);
    ui->RadioGroup1_item0->setChecked(true);
}

int TFormPorta::CheckedItem() const {
    const QRadioButton* items[] = {ui->RadioGroup1_item0, ui->RadioGroup1_item1, ui->RadioGroup1_item2};
    for (int i = 0; i < 3; ++i) {
        if (items[i]->isChecked())
            return i;
    }
    // -1 when no item is checked, which makes AdvanceClick ask for a port.
    return -1;
}

void TFormPorta::AdvanceClick() {
    switch (CheckedItem()) {
    case 0:
        portChoice_ = 1;
        accept();
        return;
    case 1:
        portChoice_ = 2;
        accept();
        return;
    case 2:
        // The window keeps its height and grows to 617 pixels wide. portChoice_ becomes 3 here,
        // before the OK click, so a later cancel still leaves 3 recorded.
        setFixedSize(617, height());
        ui->UsbOkButton->setVisible(true);
        ui->Panel1->setVisible(true);
        ListUsbPorts();
        ui->Panel1->setText(ui->ComboBox1->currentText());
        portChoice_ = 3;
        ui->UsbOkButton->setFocus();
        ui->Label2->setText(QStringLiteral("Porta de comunicação :"));
        return;
    default:
        seams_.ShowMessage(texts::SelectPort);
        return;
    }
}

void TFormPorta::ListUsbPorts() {
    ui->ComboBox1->clear();
    ui->ComboBox1->setVisible(false);
    const QList<SerialPortEntry> ports = seams_.portList->SerialPorts();
    // With no ports the list stays empty and hidden, so the panel text set afterwards is empty.
    if (ports.isEmpty()) {
        seams_.ShowMessage(texts::NoSerialPorts);
        return;
    }
    // firstUsb is a combo index. Every port is added, USB or not, so the index counts the other
    // ports before it. Example: a plain port then two USB ones gives firstUsb 1 and usbCount 2,
    // and the list is shown.
    int firstUsb = -1;
    int usbCount = 0;
    for (const SerialPortEntry& p : ports) {
        if (p.usb) {
            if (firstUsb < 0)
                firstUsb = int(ui->ComboBox1->count());
            ++usbCount;
        }
        ui->ComboBox1->addItem(p.name);
    }
    // the adapter the operator most likely just plugged in; several: the operator chooses
    ui->ComboBox1->setCurrentIndex(firstUsb >= 0 ? firstUsb : 0);
    ui->ComboBox1->setVisible(usbCount > 1);
}

void TFormPorta::CancelClick() {
    QDialog::reject();
}

// Escape and closing the window come here too, so every cancel ends in QDialog::reject.
void TFormPorta::reject() {
    CancelClick();
}

void TFormPorta::UsbOkClick() {
    accept();
}

} // namespace zora
