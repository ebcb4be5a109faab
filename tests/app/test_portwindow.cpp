// The port window: COM choices, and the USB adapter picked from the system's list.

#include "platform/seams.h"
#include "serial/gui/porttexts.h"
#include "serial/gui/tformporta.h"
#include "support/fakes.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace zora;
using namespace zora::test;

// Drives the port dialog TFormPorta over recording seams whose list of system ports each data row
// supplies. usbPick picks the third radio item and presses Advance: the dialog stays open on a USB
// panel that preselects the first adapter in the list, or the first port when no entry is an
// adapter, and shows the adapter list only when it holds two adapters or more. Pressing that
// panel's OK accepts the dialog. The next showing is back on COM1, and COM2 closes the dialog at
// once. cancelStopsTheStart checks that Esc rejects the dialog and leaves PortChoice at 0. The
// metatype declaration lets QList<SerialPortEntry> serve as a QTest data column.
Q_DECLARE_METATYPE(QList<zora::SerialPortEntry>)

namespace {
void press(QWidget& window, const char* button) {
    window.findChild<QPushButton*>(QLatin1String(button))->click();
}
} // namespace

class TestPortWindow : public QObject {
    Q_OBJECT

private slots:
    void usbPick_data() {
        QTest::addColumn<QList<SerialPortEntry>>("ports");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("operatorChooses");
        QTest::addColumn<QStringList>("messages");
        // An empty list preselects nothing, so ChosenPortName is empty and the only message is
        // NoSerialPorts.
        QTest::newRow("nothing listed")
            << QList<SerialPortEntry>{} << "" << false << QStringList{texts::NoSerialPorts};
        QTest::newRow("one adapter after the built-in ports")
            << QList<SerialPortEntry>{{"COM1", false}, {"COM3", false}, {"/dev/ttyUSB0", true}}
            << "/dev/ttyUSB0" << false << QStringList{};
        // Both entries are adapters, so /dev/ttyACM0, the first of them, is preselected and the
        // list appears for the operator.
        QTest::newRow("two adapters: the first, and a choice")
            << QList<SerialPortEntry>{{"COM1", false}, {"/dev/ttyACM0", true}, {"/dev/ttyUSB0", true}}
            << "/dev/ttyACM0" << true << QStringList{};
        QTest::newRow("no adapter: the first port")
            << QList<SerialPortEntry>{{"COM1", false}, {"COM2", false}} << "COM1" << false << QStringList{};
    }
    void usbPick() {
        QFETCH(QList<SerialPortEntry>, ports);
        QFETCH(QString, picked);
        QFETCH(bool, operatorChooses);
        QFETCH(QStringList, messages);
        RecordingSeams prompts;
        prompts.ports = ports;
        TFormPorta w(prompts.seams());
        w.show();
        // The third radio item is the USB choice, which PortChoice later reports as 3.
        w.findChild<QRadioButton*>(QStringLiteral("RadioGroup1_item2"))->setChecked(true);
        press(w, "AdvanceButton");
        QVERIFY(w.isVisible()); // confirmed with the OK button
        // The dialog's width once the USB panel is open is held to 617.
        QCOMPARE(w.width(), 617);
        QCOMPARE(w.PortChoice(), 3);
        QCOMPARE(w.ChosenPortName(), picked);
        QCOMPARE(prompts.messages, messages);
        auto* list = w.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        QCOMPARE(list->isVisible(), operatorChooses);
        if (operatorChooses) {
            // The list's indexes follow the order of the system's list, so index 2 is
            // /dev/ttyUSB0, after COM1 and /dev/ttyACM0.
            list->setCurrentIndex(2);
            QCOMPARE(w.ChosenPortName(), QStringLiteral("/dev/ttyUSB0"));
        }
        press(w, "UsbOkButton");
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Accepted));

        // the next showing starts on COM1 again; COM2 leaves at once, whatever the panel holds
        w.show();
        QVERIFY(w.findChild<QRadioButton*>(QStringLiteral("RadioGroup1_item0"))->isChecked());
        w.findChild<QRadioButton*>(QStringLiteral("RadioGroup1_item1"))->setChecked(true);
        press(w, "AdvanceButton");
        QVERIFY(!w.isVisible());
        QCOMPARE(w.PortChoice(), 2);
        QCOMPARE(w.ChosenPortName(), QStringLiteral("COM2"));
    }

    void cancelStopsTheStart() {
        RecordingSeams prompts;
        TFormPorta w(prompts.seams());
        // A zero-delay timer fires only once exec has started its event loop, so Esc reaches a
        // running dialog.
        QTimer::singleShot(0, &w, [&w] { QTest::keyClick(&w, Qt::Key_Escape); });
        // Ending with 99 makes exec return a value that fails the comparison below rather than
        // letting the test hang.
        QTimer::singleShot(10000, &w, [&w] { w.done(99); }); // a window Esc failed to close
        QCOMPARE(w.exec(), int(QDialog::Rejected));
        QVERIFY(!w.isVisible());
        QCOMPARE(w.PortChoice(), 0);
    }
};

QTEST_MAIN(TestPortWindow)
#include "test_portwindow.moc"
