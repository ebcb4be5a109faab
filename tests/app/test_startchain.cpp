// The start of a communication: port window, date, start window, identification.

#include "app/tformdados1.h"
#include "communication.h"
#include "dialogs/dialogtexts.h"
#include "dialogs/tformdata.h"
#include "session/protocol.h"
#include "session/texts.h"

using namespace zora;
using namespace zora::test;

// Qt Test slots that each drive the program's start through Iniciar1Click against a started
// sim::Simulator. A ScriptedOperator answers the windows named in its handlers, and the checks
// then look at the messages shown, the port and what reached the instrument.
class TestStartChain : public QObject {
    Q_OBJECT

private slots:
    // A port that cannot be opened is said at once, with why and what to do, and stops the
    // start.
    void portThatDoesNotOpen_data() {
        // The "how" column picks which of three setups makes the open fail. "reason" is text that
        // the single message must contain.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason"); // empty: whatever this machine's COM2 gives
        QTest::newRow("missing USB adapter") << "missing" << "O adaptador não está conectado";
        QTest::newRow("held by another program") << "held" << "em uso por outro programa";
        // An empty reason lets the contains check pass for any message, since QString::contains of
        // an empty string is true, so for COM2 only the message's first line is pinned.
        QTest::newRow("COM2 without a device") << "com2" << "";
    }
    void portThatDoesNotOpen() {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        sim::Simulator instrument;
        QVERIFY(instrument.start());
        Program p(instrument);
        // Declared outside the branch so that, for "held", it keeps the simulator's device open
        // until the test ends, which is what makes the program's own open fail.
        TSerialPort other;
        if (how == "missing")
            p.prompts.ports = {{QStringLiteral("/dev/ttyUSB-not-plugged"), true}};
        if (how == "held") {
            other.SetCommPort(QString::fromStdString(instrument.devicePath()));
            other.SetActive(true);
            QVERIFY(other.Active());
        }
        ScriptedOperator op(30000);
        // For "com2" the port window is answered by choosing RadioGroup1_item1 instead of the USB
        // script; the CommPort check afterwards expects that choice to give "COM2".
        if (how == "com2")
            op.on(QStringLiteral("TFormPorta"), [](QWidget* w) {
                choose(w, QStringLiteral("RadioGroup1_item1"));
                click(w, QStringLiteral("AdvanceButton"));
            });
        else
            scriptUsbPort(op);
        scriptDateAndStart(op, p);
        // said at once: no wait for the identification armed, no second of its time-out run
        bool waitArmed = true;
        int ticks = -1;
        p.prompts.onMessage = [&](const QString&) {
            waitArmed = p.session().Timertout().isActive();
            ticks = p.session().values().tickCounter;
        };

        // Returns once the chain has stopped, so the checks below see its final state.
        p.main().Iniciar1Click();
        QVERIFY(!waitArmed);
        QCOMPARE(ticks, 0);
        QCOMPARE(op.unexpected, QStringList{});
        QCOMPARE(p.prompts.messages.size(), 1);
        const QString message = p.prompts.messages.first();
        // The message's first line is the fixed InvalidPort text; the reason is looked for in the
        // whole message.
        QCOMPARE(message.section(QLatin1Char('\n'), 0, 0), texts::InvalidPort);
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY(!p.port().Active());
        QVERIFY(!p.session().Timertout().isActive());
        if (how == "com2")
            QCOMPARE(p.port().CommPort(), QStringLiteral("COM2"));
        // For "held" the holding port is passed in as well.
        QVERIFY(nothingReached(instrument, how == "held" ? &other : nullptr));
    }

    // The port window only tells its outcome: a cancel there stops the chain before any
    // other window, and nothing opens.
    void cancelInPortWindowStopsTheStart() {
        sim::Simulator instrument;
        QVERIFY(instrument.start());
        Program p(instrument);
        ScriptedOperator op(30000);
        op.on(QStringLiteral("TFormPorta"), [](QWidget* w) { click(w, QStringLiteral("CancelButton")); });
        p.main().Iniciar1Click();
        QCOMPARE(op.unexpected, QStringList{});
        QCOMPARE(op.pending(), QStringList{});
        QVERIFY(p.prompts.messages.isEmpty());
        QVERIFY(!p.port().Active());
        // The cancel must leave continueFlag false as well as the port closed.
        QVERIFY(!p.session().values().continueFlag);
    }

    void cancelInStartWindowSendsNothing() {
        sim::Simulator instrument;
        QVERIFY(instrument.start());
        Program p(instrument);
        ScriptedOperator op(30000);
        scriptUsbPort(op);
        // The date window gets "12122026" and the start window is cancelled instead of advanced.
        scriptDateAndStart(op, p, QStringLiteral("12122026"), QStringLiteral("CancelButton"));
        p.main().Iniciar1Click();
        QCOMPARE(op.unexpected, QStringList{});
        QVERIFY(p.prompts.messages.isEmpty());
        QVERIFY(!p.port().Active());
        QVERIFY(nothingReached(instrument));
    }

    // Identification shown and kept; "Avançar" waits for it; "Cancelar" ends the session.
    void identificationWindow() {
        // A distinct value for each field, so every label and every kept field can be traced to
        // its source.
        sim::SimulatorConfig cfg;
        cfg.model = "ABCDEFG";
        cfg.serialNumber = "123456";
        cfg.softwareVersion = "abcde";
        cfg.hardwareVersion = "vwxyz";
        sim::Simulator instrument(cfg);
        QVERIFY(instrument.start());
        Program p(instrument);
        ScriptedOperator op(30000);
        scriptUsbPort(op);
        scriptDateAndStart(op, p);
        QStringList labels;
        op.on(QStringLiteral("TFormDados1"), [&](QWidget* w) {
            // Advance is clicked before the reply has arrived; the test then waits up to 5000 ms
            // for it and reads the labels only if it came, otherwise leaving them empty so the
            // compare fails.
            click(w, QStringLiteral("AdvanceButton")); // before the reply
            if (op.await(QStringLiteral("the identification"), [&] { return p.session().IdentificationArrived(); },
                         5000))
                labels = p.windows().FormDados1->LabelTexts();
            click(w, QStringLiteral("CancelButton"));
        });
        p.main().Iniciar1Click();
        QCOMPARE(op.unexpected, QStringList{});
        // WaitReceiving is the only message, shown because Advance came before the identification.
        QCOMPARE(p.prompts.messages, QStringList{texts::WaitReceiving});
        QCOMPARE(labels,
                 (QStringList{"Modelo ......................: ABCDEFG", "Numero de Série ...........: 123456",
                              "Software versão ...........: abcde", "Hardware versão ..........: vwxyz"}));
        const Identification& kept = p.session().identification();
        // The kept hardware is "vwxy", the first four characters of the configured "vwxyz", while
        // the window's label shows all five.
        QCOMPARE((QByteArrayList{kept.model, kept.serial, kept.software, kept.hardware}),
                 (QByteArrayList{"ABCDEFG", "123456", "abcde", "vwxy"}));
        QVERIFY(!p.port().Active());
        QVERIFY(!p.session().ChainGoesOn());
        // the closing "Q" is on its way when the port closes: wait for the instrument to read it
        QTRY_VERIFY_WITH_TIMEOUT(!writes(instrument).empty() && writes(instrument).back() == "Q", 5000);
        // Together with the wait above, this fixes the session's first write as "E" and its last
        // as "Q".
        QCOMPARE(writes(instrument).front(), std::string("E"));
    }
};

// QTEST_MAIN builds the application object the widgets need and runs each private slot in turn.
QTEST_MAIN(TestStartChain)
#include "test_startchain.moc"
