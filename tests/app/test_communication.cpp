// Whole communications from the main window against the simulated instrument on a
// pseudo-terminal, through the real windows and the real serial port.

#include "app/tformdados1.h"
#include "communication.h"
#include "dialogs/dialogtexts.h"
#include "dialogs/tformdata.h"
#include "dialogs/tformmensag.h"
#include "dialogs/tformmensagens.h"
#include "dialogs/tformrelogio.h"
#include "session/texts.h"

#include <QLabel>
#include <QTemporaryDir>

using namespace zora;
using namespace zora::test;
using sim::Command;

// Lets the rows of silentInstrument carry a sim::Command through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(sim::Command)

namespace {

// The clock window's date-and-time label: empty until the instrument's clock answer has been
// shown, then replaced on each later read.
QLabel* clockLabel(Program& p) {
    return p.windows().FormRelogio->findChild<QLabel*>(QStringLiteral("Label_datahora"));
}

// Inside a step: until the operator has been told `text`.
bool awaitMessage(ScriptedOperator& op, Program& p, const QString& text, int ms = 8000) {
    // Checks the recorded prompts, not the window. A false return lets the calling step skip its
    // next click so the script does not run ahead of the program.
    return op.await(QStringLiteral("the message ") + text, [&] { return p.prompts.messages.contains(text); }, ms);
}

// Position of the first write equal to w at or after from, or -1.
int findWrite(const std::vector<std::string>& ws, const std::string& w, int from = 0) {
    // A linear scan. Callers read the write at the returned index plus one as the value sent after
    // the command letters. A -1 result, like a match at index 0 (where "E" stands), fails their `>
    // 0` check.
    for (int i = from; i < int(ws.size()); ++i) {
        if (ws[i] == w)
            return i;
    }
    return -1;
}

} // namespace

class TestCommunication : public QObject {
    Q_OBJECT

private slots:
    // Every item of the options menu, in one communication.
    void wholeCommunication() {
        // The report is saved here and removed with the folder when the test ends.
        QTemporaryDir dir;
        sim::SimulatorConfig cfg;
        cfg.recordCount = 40;
        // The first clock read must show 01/01/2030, as checked at the end; the clock set
        // afterwards must differ from it.
        cfg.clock = "080001012030";
        sim::Simulator instrument(cfg);
        QVERIFY2(instrument.start(), instrument.error().c_str());
        // Taken before the communication, because the erase later empties the instrument's memory.
        const std::vector<std::string> memory = instrument.records();

        Program p(instrument);
        // Consumed in order: the erase confirmation, then the end confirmation, matching the
        // confirmations list compared below.
        p.prompts.confirmAnswers = {true, true}; // erase, end
        p.prompts.saveNames = {dir.filePath(QStringLiteral("testes.txt"))};
        ScriptedOperator op(120000);
        scriptStart(op, p);
        scriptPassword(op);

        QString clockBefore, clockUnderMessage;
        // Runs while the blocking ClockSet message stands. The "H" sent after the set is answered
        // then, so the label changes under the message, and its new text is kept for the checks
        // below.
        p.prompts.onMessage = [&](const QString& text) {
            if (text != texts::ClockSet)
                return;
            // the answer to the "H" that follows arrives while this message stands
            if (op.await(QStringLiteral("the clock read again"), [&] { return clockLabel(p)->text() != clockBefore; },
                         5000))
                clockUnderMessage = clockLabel(p)->text();
        };
        // Waits for the first clock read before pressing set, so clockBefore holds the
        // instrument's old clock and not an empty label.
        op.on(QStringLiteral("TFormRelogio"), [&](QWidget* w) {
            if (!op.await(QStringLiteral("the clock read"), [&] { return !clockLabel(p)->text().isEmpty(); }, 5000))
                return;
            clockBefore = clockLabel(p)->text();
            click(w, QStringLiteral("SetClockButton"));
            if (awaitMessage(op, p, texts::ClockSet))
                click(w, QStringLiteral("BackButton"));
        });
        scriptNewPassword(op, QStringLiteral("4321"));
        scriptOperatorName(op, QStringLiteral("Ana"));
        // Each item waits for the outcome of the one before, since the session awaits one answer
        // at a time. Item 2 needs no wait here because the clock window's own step waits for
        // ClockSet before going back.
        op.on(QStringLiteral("TFormOpcoes"), [&](QWidget* menu) {
            const TFormMensagens& message = *p.windows().FormMensagens;
            pick(menu, 0); // download: asks the password first
            // The save notice appears in the messages window, not as a recorded prompt, which is
            // why the prompts list compared below lacks it.
            if (!op.await(QStringLiteral("the report saved"),
                          [&] { return message.Text().startsWith(texts::FileSavedAs); }, 20000))
                return;
            pick(menu, 1); // erase
            if (!op.await(QStringLiteral("the memory erased"), [&] { return message.Text() == texts::MemoryErased; },
                          8000))
                return;
            pick(menu, 2); // clock
            pick(menu, 3); // user password
            if (!awaitMessage(op, p, texts::PasswordChanged))
                return;
            pick(menu, 4); // value display
            if (!awaitMessage(op, p, texts::ValueDisplayToggled))
                return;
            pick(menu, 5); // operator name
            if (!awaitMessage(op, p, texts::OperatorNameWritten))
                return;
            pick(menu, 6); // end
        });

        // The communication runs to its end inside this call; every check below relies on that.
        p.main().Iniciar1Click();

        // No window appeared without a handler, and no queued handler went unused.
        QCOMPARE(op.unexpected, QStringList{});
        QCOMPARE(op.pending(), QStringList{});
        QCOMPARE(p.prompts.messages, (QStringList{texts::ClockSet, texts::PasswordChanged,
                                                  texts::ValueDisplayToggled, texts::OperatorNameWritten}));
        QCOMPARE(p.prompts.confirmations, (QStringList{texts::ConfirmErase, texts::ConfirmEnd}));
        // After the end, the port is closed and both session timers are stopped.
        QVERIFY(!p.port().Active());
        QVERIFY(!p.session().TimerRX().isActive());
        QVERIFY(!p.session().Timertout().isActive());

        // the instrument ended as the operator left it
        const sim::SimulatorState s = instrument.state();
        QCOMPARE(s.downloads, 1);
        QCOMPARE(s.erasures, 1);
        QCOMPARE(s.memorySize, std::size_t(0));
        // The clock written is the recorded seams' PC time, not the instrument's old clock; the
        // same twelve characters follow "T0" on the line.
        QCOMPARE(s.clockSet, std::string("090503032031"));
        QCOMPARE(s.userPassword, std::string("4321"));
        // The name is padded with blanks to 16 characters: "Ana" plus 13 blanks.
        QCOMPARE(s.operatorName, std::string("Ana             "));
        QCOMPARE(s.valueDisplay, !cfg.valueDisplay);
        QVERIFY(clockBefore.contains(QStringLiteral("01/01/2030")));
        QVERIFY2(clockUnderMessage.contains(QStringLiteral("09:05")) &&
                     clockUnderMessage.contains(QStringLiteral("03/03/2031")),
                 qPrintable(clockUnderMessage + QStringLiteral(" before: ") + clockBefore));

        // what went down the line; the closing "Q"s are on their way when the port closes
        QTRY_VERIFY_WITH_TIMEOUT(!writes(instrument).empty() && writes(instrument).back() == "QQ", 5000);
        const std::vector<std::string> ws = writes(instrument);
        QVERIFY(!ws.empty());
        // Identification comes first, then the password typed at the start.
        QCOMPARE(ws.front(), std::string("E"));
        QCOMPARE(ws[1], std::string("1234"));
        const int t0 = findWrite(ws, "T0");
        QVERIFY(t0 > 0 && ws.at(t0 + 1) == "090503032031");
        const int u0 = findWrite(ws, "U0");
        QVERIFY(u0 > 0 && ws.at(u0 + 1) == "4321");
        const int n0 = findWrite(ws, "N0");
        QVERIFY(n0 > 0 && ws.at(n0 + 1) == "Ana             ");
        QCOMPARE(ws.back(), std::string("QQ")); // once by the menu, once by the end of session

        // the value goes 200 ms after the command letters
        const auto split = sim::splitWrites(instrument.received());
        // Measured on the timestamps of the two writes. The 150 ms floor leaves slack below the
        // 200 ms pause.
        const auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(split[t0 + 1].at - split[t0].at);
        QVERIFY2(gap.count() >= 150, qPrintable(QString::number(gap.count())));

        // The total written into the report is the count of records captured before the download.
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("testes.txt"))),
                 expectedReport(memory, int(memory.size())));
    }

    // The instrument stays silent after a wrong password, so the session ends in the time-out
    // followed by the wrong-password message. pending() is not checked here: the menu step may go
    // unused.
    void wrongPasswordEndsTheCommunication() {
        sim::Simulator instrument;
        QVERIFY(instrument.start());
        Program p(instrument);
        // Only the end confirmation is expected.
        p.prompts.confirmAnswers = {true};
        ScriptedOperator op(60000);
        scriptStart(op, p);
        op.on(QStringLiteral("TFormSenha"), [&](QWidget* w) {
            typeInto(w, QStringLiteral("Edit1"), QStringLiteral("9999"));
            click(w, QStringLiteral("OkButton"));
            // the instrument has read it and stays silent
            if (op.await(QStringLiteral("the password read"), [&] { return instrument.state().wrongPasswords == 1; },
                         5000))
                p.hurryTimeout();
        });
        op.on(QStringLiteral("TFormOpcoes"), [&](QWidget* menu) {
            pick(menu, 4);
            pick(menu, 6);
        });
        p.main().Iniciar1Click();
        QCOMPARE(op.unexpected, QStringList{});
        // The time-out is told before the wrong-password message.
        QCOMPARE(p.prompts.messages, (QStringList{texts::Timeout, texts::WrongPassword}));
        QVERIFY(!p.port().Active());
        QCOMPARE(instrument.state().wrongPasswords, 1);
        // The display setting is still the simulator's default, so no toggle reached the
        // instrument.
        QCOMPARE(instrument.state().valueDisplay, true);
    }

    // A silent instrument at any step ends in the time-out with the port closed; the program
    // then starts a new communication as if nothing had happened.
    void silentInstrument_data() {
        QTest::addColumn<Command>("silentAt");
        QTest::addColumn<int>("item");             // options item that meets the silence; -1 before the menu
        QTest::addColumn<QByteArray>("lastWrite"); // the write the instrument leaves unanswered
        // The menu never appears in this row, so its item of -1 is never picked.
        QTest::newRow("identification") << Command::Identify << -1 << QByteArray("E");
        QTest::newRow("password") << Command::Password << 4 << QByteArray("1234");
        QTest::newRow("record total") << Command::Download << 0 << QByteArray("D");
        QTest::newRow("erase") << Command::Erase << 1 << QByteArray("A");
        QTest::newRow("read clock") << Command::ReadClock << 2 << QByteArray("H");
        QTest::newRow("set clock") << Command::SetClock << 2 << QByteArray("090503032031");
        QTest::newRow("user password") << Command::SetUserPassword << 3 << QByteArray("4321");
        QTest::newRow("value display") << Command::ToggleValueDisplay << 4 << QByteArray("M");
        QTest::newRow("operator name") << Command::WriteOperatorName << 5 << QByteArray("Ana             ");
    }
    // Each row silences one command. The script brings the communication to that command and lets
    // the wait run out, and then a second communication must work normally on the same program.
    void silentInstrument() {
        QFETCH(Command, silentAt);
        QFETCH(int, item);
        QFETCH(QByteArray, lastWrite);
        sim::SimulatorConfig cfg;
        cfg.faults.silentAt = silentAt;
        sim::Simulator instrument(cfg);
        QVERIFY(instrument.start());
        Program p(instrument);
        p.prompts.confirmAnswers = {true, true};
        ScriptedOperator op(90000);

        // Waits until the silenced write is the last one on the line, cuts the wait short, and
        // then requires the time-out message. It returns false if either wait fails.
        auto letSilenceRunOut = [&] {
            const auto unanswered = [&] {
                const std::vector<std::string> ws = writes(instrument);
                return !ws.empty() && ws.back() == lastWrite.toStdString();
            };
            if (!op.await(QStringLiteral("the unanswered write"), unanswered, 5000))
                return false;
            p.hurryTimeout();
            return awaitMessage(op, p, texts::Timeout, 5000);
        };
        bool timedOut = false;
        // Only the steps up to the identification window are queued here, because scriptStart's
        // handler would wait for an identification that never comes.
        if (silentAt == Command::Identify) {
            scriptUsbPort(op);
            scriptDateAndStart(op, p);
            op.on(QStringLiteral("TFormDados1"), [&](QWidget*) { timedOut = letSilenceRunOut(); });
        } else {
            scriptStart(op, p);
            op.on(QStringLiteral("TFormSenha"), [&](QWidget* w) {
                typeInto(w, QStringLiteral("Edit1"), QStringLiteral("1234"));
                click(w, QStringLiteral("OkButton"));
                if (silentAt == Command::Password)
                    timedOut = letSilenceRunOut();
            });
            // In the read-clock row the silence meets the "H" sent when the window opens. In the
            // set-clock row the read must arrive before the set button sends the new clock.
            op.on(QStringLiteral("TFormRelogio"), [&](QWidget* w) {
                if (silentAt == Command::SetClock) {
                    if (!op.await(QStringLiteral("the clock read"), [&] { return !clockLabel(p)->text().isEmpty(); },
                                  5000))
                        return;
                    click(w, QStringLiteral("SetClockButton"));
                }
                timedOut = letSilenceRunOut();
                click(w, QStringLiteral("BackButton"));
            });
            scriptNewPassword(op, QStringLiteral("4321"));
            scriptOperatorName(op, QStringLiteral("Ana"));
            op.on(QStringLiteral("TFormOpcoes"), [&](QWidget* menu) {
                pick(menu, item);
                // Skipped when the silence already ran out in the password window.
                if (!timedOut)
                    timedOut = letSilenceRunOut();
                pick(menu, 6);
            });
        }
        p.main().Iniciar1Click();
        QVERIFY(timedOut);
        QCOMPARE(op.unexpected, QStringList{});
        // Exactly one time-out message, whatever the step that met the silence.
        QCOMPARE(p.prompts.messages.count(texts::Timeout), 1);
        QVERIFY(!p.port().Active());
        QVERIFY(!p.session().Timertout().isActive());
        // The message window must be hidden, or it would stand in the way of the next
        // communication.
        QVERIFY(!p.windows().FormMensag->isVisible());

        // a new communication, with an instrument that answers
        sim::Simulator healthy;
        QVERIFY(healthy.start());
        // Points the port list at the healthy instrument's line for the next start.
        p.listPort(healthy);
        // Clears the first run's messages, so the comparison below covers the second communication
        // alone.
        p.prompts.messages.clear();
        p.prompts.confirmAnswers = {true};
        // Queued on the same scripted operator that served the silent run.
        scriptStart(op, p);
        scriptPassword(op);
        op.on(QStringLiteral("TFormOpcoes"), [&](QWidget* menu) {
            pick(menu, 4);
            if (awaitMessage(op, p, texts::ValueDisplayToggled))
                pick(menu, 6);
        });
        p.main().Iniciar1Click();
        QCOMPARE(op.unexpected, QStringList{});
        QCOMPARE(p.prompts.messages, QStringList{texts::ValueDisplayToggled});
        // The toggle flipped the simulator's default display setting, shown as true in the
        // wrong-password test.
        QCOMPARE(healthy.state().valueDisplay, false);
    }
};

// Each slot builds its own simulator and program, so no state carries over between tests.
QTEST_MAIN(TestCommunication)
#include "test_communication.moc"
