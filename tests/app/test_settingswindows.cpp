// The windows that collect a value: validation, what reaches the line, and the password
// gate of the options menu. A scripted port plays the instrument.

#include "app/formsview.h"
#include "app/windowset.h"
#include "dialogs/dialogtexts.h"
#include "dialogs/tformdata.h"
#include "dialogs/tformmensag.h"
#include "dialogs/tformmensagens.h"
#include "dialogs/tformnomeoperador.h"
#include "dialogs/tformopcoes.h"
#include "dialogs/tformrelogio.h"
#include "dialogs/tformsenha.h"
#include "dialogs/tformsenhanova.h"
#include "session/sessioncontroller.h"
#include "session/texts.h"
#include "support/fakes.h"
#include "support/scriptedoperator.h"
#include "support/sessiondriver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <utility>

using namespace zora;
using namespace zora::test;

namespace {

// The exact text the date field reports when it refuses a half-typed mask; the recorded prompts
// are compared against it.
const QString kInvalidInput = QStringLiteral("Invalid input value.  Use escape key to abandon changes");

// The communication windows over a scripted port, the controller's view over them.
struct Windows {
    FakeSerialLink port;
    WindowSet set;
    // view is built over set while set's window pointers are still empty, and the constructor
    // fills them later, so set must be declared before view.
    FormsView view{set};
    RecordingSeams prompts;
    // Members are built in the order they are declared, so port, view and prompts all exist before
    // the session takes them.
    SessionController session{port, view, prompts.seams()};
    TFormOpcoes::Opens opens;
    TFormOpcoes opcoes{session, prompts.seams(), opens};
    TFormSenha senha{session, prompts.seams()};
    TFormMensag mensag;
    TFormRelogio relogio{session};
    TFormData data{prompts.seams()};
    TFormSenhaNova senhaNova{session, prompts.seams()};
    TFormMensagens mensagens{prompts.seams()};
    TFormNomeOperador nome{session, prompts.seams()};

    Windows() {
        // opens lists the four windows that the options items open, and it is assigned only here,
        // after opcoes has already been built with it.
        opens = {&senha, &relogio, &senhaNova, &nome};
        set.FormOpcoes = &opcoes;
        set.FormSenha = &senha;
        set.FormMensag = &mensag;
        set.FormRelogio = &relogio;
        set.FormData = &data;
        set.FormSenhaNova = &senhaNova;
        set.FormMensagens = &mensagens;
        set.FormNomeOperador = &nome;
        // Starts the communication and then marks the scripted port active, so the windows face an
        // open line.
        session.BeginCommunication();
        port.SetActive(true);
    }

    // The instrument answered the access password earlier in this communication.
    void passwordKnown() {
        // Takes away the test's fake instrument for the duration: the passwordGate fake also
        // answers "1234" with a carriage return, and with it in place two answers would be queued.
        // It is put back below.
        const auto instrument = std::exchange(port.onSend, nullptr);
        session.SendPassword("1234");
        // A carriage return is the acceptance, and one run of the receive timer reads it.
        port.queueAnswer("\r");
        session.TimerRXTimer();
        // Stops the wait that the answer ended, so no timer is left running into the test.
        session.StopTimers();
        // Clears the log so later checks see only what is sent after this point.
        port.sent.clear();
        port.onSend = instrument;
    }
};

QLineEdit* edit(QWidget* w, const char* name) {
    return w->findChild<QLineEdit*>(QLatin1String(name));
}

// The operator's click on a button of the window.
void press(QWidget& window, const char* button) {
    click(&window, QLatin1String(button));
}

} // namespace

class TestSettingsWindows : public QObject {
    Q_OBJECT

private slots:
    void dateWindow_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("dateText");
        // The mask shows blanks where nothing was typed, so "121" reads "12/1 /    ".
        QTest::newRow("untouched") << "" << false << QStringList{} << "  /  /    ";
        QTest::newRow("half typed") << "121" << false << QStringList{kInvalidInput} << "12/1 /    ";
        QTest::newRow("whole date") << "03032031" << true << QStringList{} << "03/03/2031";
        // Eight digits close the window even when they form no real date.
        QTest::newRow("not checked as a calendar date")
            << "99999999" << true << QStringList{} << "99/99/9999";
    }
    void dateWindow() {
        QFETCH(QString, typed);
        QFETCH(bool, closes);
        QFETCH(QStringList, messages);
        QFETCH(QString, dateText);
        Windows w;
        w.data.show();
        // An empty row leaves the field untouched instead of typing nothing into it.
        if (!typed.isEmpty())
            typeInto(&w.data, QStringLiteral("MaskEdit1"), typed);
        press(w.data, "OkButton");
        QCOMPARE(w.data.isVisible(), !closes);
        QCOMPARE(w.prompts.messages, messages);
        QCOMPARE(w.data.DateText(), dateText);
        w.data.hide();
    }

    // The field itself refuses a half-typed date when the focus leaves it; Esc goes back.
    void dateRefusedWhenFocusLeaves() {
        Windows w;
        w.data.show();
        // The window has to be active before moving the focus away from the field runs its check.
        QApplication::setActiveWindow(&w.data);
        typeInto(&w.data, QStringLiteral("MaskEdit1"), QStringLiteral("0303"));
        // Taking the focus from the half-filled field brings the refusal message, and the focus
        // goes back to the field.
        w.data.findChild<QPushButton*>(QStringLiteral("OkButton"))->setFocus();
        QCOMPARE(w.prompts.messages, QStringList{kInvalidInput});
        QVERIFY(edit(&w.data, "MaskEdit1")->hasFocus());
        press(w.data, "OkButton"); // the click that took the focus away: the same attempt
        QCOMPARE(w.prompts.messages.size(), 1);
        // The fake clock moves on 1200 ms, so the next press is a new attempt and brings its own
        // message.
        w.prompts.now = w.prompts.now.addMSecs(1200);
        press(w.data, "OkButton"); // a new attempt is refused again
        QCOMPARE(w.prompts.messages.size(), 2);
        QVERIFY(w.data.isVisible());
        // Esc empties the mask back to blanks, but the window only closes on a whole date.
        QTest::keyClick(edit(&w.data, "MaskEdit1"), Qt::Key_Escape);
        QCOMPARE(w.data.DateText(), QStringLiteral("  /  /    "));
        QVERIFY(w.data.isVisible()); // no way out but a date
        w.data.hide();
    }

    void newPassword_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QByteArray>("sent"); // empty: refused
        QTest::newRow("both untouched") << ""
                                        << "" << QByteArray();
        QTest::newRow("one untouched") << "1234"
                                       << "" << QByteArray();
        QTest::newRow("different") << "1234"
                                   << "1243" << QByteArray();
        QTest::newRow("same") << "4321"
                              << "4321" << QByteArray("4321");
        // Two matching digits are sent padded with spaces to four bytes, "12  ".
        QTest::newRow("same, partly typed") << "12"
                                            << "12" << QByteArray("12  ");
    }
    void newPassword() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QByteArray, sent);
        Windows w;
        w.senhaNova.show();
        QCOMPARE(edit(&w.senhaNova, "MaskEditSenhaNova")->text(), QString()); // emptied on activation
        if (!first.isEmpty())
            typeInto(&w.senhaNova, QStringLiteral("MaskEditSenhaNova"), first);
        if (!second.isEmpty())
            typeInto(&w.senhaNova, QStringLiteral("MaskEditCSenhaNova"), second);
        press(w.senhaNova, "OkButton");
        if (sent.isEmpty()) {
            QCOMPARE(w.prompts.messages, QStringList{texts::EnterValidPassword});
            QVERIFY(w.port.sent.isEmpty());
            QVERIFY(w.senhaNova.isVisible());
        } else {
            QVERIFY(w.prompts.messages.isEmpty());
            // "U0" goes before the password bytes. Afterwards the session is in state 7, a number
            // this test only compares.
            QCOMPARE(w.port.sent, (QByteArrayList{"U0", sent}));
            QCOMPARE(stateOf(w.session), 7);
            QVERIFY(!w.senhaNova.isVisible());
        }
        w.senhaNova.hide();
    }

    void operatorName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent"); // empty: refused
        // Names go out padded with spaces to 16 bytes: "Ana" plus 13 blanks.
        QTest::newRow("three letters") << "Ana" << QByteArray("Ana             ");
        // Windows-1252 encodes "ã" as the one byte 0xE3, so "João" still takes four bytes before
        // the 12 blanks.
        QTest::newRow("accented") << QStringLiteral("João") << QByteArray("Jo\xE3o            ");
        // "ł" has no Windows-1252 byte, so the name is refused and the message names that
        // character.
        QTest::newRow("outside Windows-1252") << QStringLiteral("Jo\u0142o") << QByteArray();
    }
    void operatorName() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        Windows w;
        w.nome.show();
        typeInto(&w.nome, QStringLiteral("Edit1"), typed);
        press(w.nome, "OkButton");
        if (sent.isEmpty()) {
            QCOMPARE(w.prompts.messages.size(), 1);
            QVERIFY(w.prompts.messages.first().contains(QStringLiteral("\u0142")));
            QVERIFY(w.port.sent.isEmpty());
            // After a refusal the field keeps exactly what was typed.
            QCOMPARE(w.nome.EntryText(), typed);
            QVERIFY(w.nome.isVisible());
        } else {
            QCOMPARE(w.port.sent, (QByteArrayList{"N0", sent}));
            // After sending, the field holds the name padded to 16 characters, and the session
            // stores the same bytes it sent.
            QCOMPARE(w.nome.EntryText().size(), 16);
            QCOMPARE(w.session.values().operatorNameBuffer, sent);
        }
        w.nome.hide();
    }

    void passwordWindow() {
        Windows w;
        w.senha.show();
        // Pressing OK with the field empty asks for the password and sends nothing.
        press(w.senha, "OkButton");
        QCOMPARE(w.prompts.messages, QStringList{texts::EnterPassword});
        QVERIFY(w.port.sent.isEmpty());
        typeInto(&w.senha, QStringLiteral("Edit1"), QStringLiteral("12345"));
        QCOMPARE(w.senha.EntryText(), QStringLiteral("1234")); // four at most
        press(w.senha, "OkButton");
        QCOMPARE(w.port.sent, QByteArrayList{"1234"});
        QCOMPARE(stateOf(w.session), 2);
        // After sending, the session waits in state 2 with a tick limit of 4 for the instrument's
        // answer.
        QCOMPARE(w.session.values().tickLimit, 4);
        QVERIFY(w.senha.isVisible()); // the answer closes it, not the button
        w.senha.hide();
    }

    // The password is asked before the first operation; a refusal shows differently by item.
    void passwordGate_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QByteArray>("command"); // what the item sent after the gate, if anything

        // Each item's command after the gate: items 0, 1, 2 and 4 send "D", "A", "H" and "M",
        // while items 3 and 5 open a window that the script cancels, so they send nothing.
        const QByteArray commands[] = {"D", "A", "H", "", "M", ""};
        const QString wrong = texts::WrongPassword;
        for (int item = 0; item <= 5; ++item) {
            // Cancelling an untouched password window gives no message on items 0, 1 and 4, but
            // gives WrongPassword on the others.
            const bool quietItem = item == 0 || item == 1 || item == 4;
            const QByteArray cmd = commands[item];
            // addRow returns a reference; the lambda turns it into a pointer so each row can be
            // filled through *row(...).
            auto row = [&](const char* how) { return &QTest::addRow("item %d, %s", item, how); };
            *row("accepted") << item << "right" << QStringList{} << cmd;
            *row("refused") << item << "wrong" << QStringList{texts::Timeout, wrong} << QByteArray();
            *row("cancelled after typing") << item << "cancel typed" << QStringList{wrong} << QByteArray();
            *row("cancelled untyped")
                << item << "cancel" << (quietItem ? QStringList{} : QStringList{wrong}) << QByteArray();
            *row("already accepted") << item << "known" << QStringList{} << cmd;
        }
    }
    void passwordGate() {
        QFETCH(int, item);
        QFETCH(QString, how);
        QFETCH(QStringList, messages);
        QFETCH(QByteArray, command);

        Windows w;
        ScriptedOperator op(20000);
        // A confirmation asked during the item is answered yes.
        w.prompts.confirmAnswers = {true};
        // The fake instrument answers only "1234", so "9" meets silence.
        w.port.onSend = [&](const QByteArray& bytes) {
            if (bytes == "1234")
                w.port.queueAnswer("\r"); // the instrument knows this one
        };
        // With the password known, no password window is scripted, and one that opened anyway
        // would show up in op.unexpected.
        if (how == "known")
            w.passwordKnown();
        else
            op.on(QStringLiteral("TFormSenha"), [&](QWidget* win) {
                if (how == "right" || how == "wrong") {
                    typeInto(win, QStringLiteral("Edit1"),
                             how == "right" ? QStringLiteral("1234") : QStringLiteral("9"));
                    click(win, QStringLiteral("OkButton"));
                    if (how == "wrong") { // the instrument stays silent: let the count run out
                        // Runs the count down to its last second and fires the time-out by hand,
                        // as the silent instrument would.
                        tickToLastSecond(w.session);
                        w.session.TimertoutTimer();
                    }
                } else {
                    if (how == "cancel typed")
                        typeInto(win, QStringLiteral("Edit1"), QStringLiteral("12"));
                    click(win, QStringLiteral("CancelButton"));
                }
            });
        const bool accepted = how == "right" || how == "known";
        // Accepted items 2, 3 and 5 open a further window, and each of these is closed by a
        // scripted click.
        if (accepted && item == 2)
            op.on(QStringLiteral("TFormRelogio"),
                  [](QWidget* win) { click(win, QStringLiteral("BackButton")); });
        if (accepted && item == 3)
            op.on(QStringLiteral("TFormSenhaNova"),
                  [](QWidget* win) { click(win, QStringLiteral("CancelButton")); });
        if (accepted && item == 5)
            op.on(QStringLiteral("TFormNomeOperador"),
                  [](QWidget* win) { click(win, QStringLiteral("CancelButton")); });

        w.opcoes.show();
        w.opcoes.SetItemIndex(item);
        press(w.opcoes, "AdvanceButton");

        // Every scripted window must have appeared, and no other window.
        QCOMPARE(op.pending(), QStringList{});
        QCOMPARE(op.unexpected, QStringList{});
        QCOMPARE(w.prompts.messages, messages);
        QCOMPARE(w.session.values().passwordAccepted, accepted);
        // Takes out the password bytes and any "Q" so only the item's own command is left: item 0
        // accepted sends {"1234", "D"}, which leaves {"D"}.
        QByteArrayList afterGate = w.port.sent;
        afterGate.removeAll("1234");
        afterGate.removeAll("9");
        afterGate.removeAll("Q");
        QCOMPARE(afterGate, command.isEmpty() ? QByteArrayList{} : QByteArrayList{command});
        w.opcoes.hide();
    }

    // Once the time-out has closed the port, the items that talk to the instrument say so and
    // send nothing; ending the communication works as ever.
    void itemsAfterTimeOut_data() {
        QTest::addColumn<int>("item");
        // Item 6 is included, so every item 0 to 6 is checked after the time-out.
        for (int item = 0; item <= 6; ++item)
            QTest::addRow("item %d", item) << item;
    }
    void itemsAfterTimeOut() {
        QFETCH(int, item);
        Windows w;
        ScriptedOperator op(20000);
        w.passwordKnown();
        // Sets the menu's idle wait, then runs it to its last second and fires the time-out, which
        // closes the port and ends the communication.
        w.session.ExtendWait(SessionController::kMenuIdleTicks);
        tickToLastSecond(w.session);
        w.session.TimertoutTimer();
        QVERIFY(!w.port.Active());
        QVERIFY(w.session.CommunicationOver());
        w.port.sent.clear();
        w.prompts.messages.clear();
        // The yes answer lets the end item go ahead; the other items must never ask.
        w.prompts.confirmAnswers = {true};

        w.opcoes.show();
        w.opcoes.SetItemIndex(item);
        press(w.opcoes, "AdvanceButton");

        QCOMPARE(op.unexpected, QStringList{}); // no password or value window opened
        if (item == TFormOpcoes::EndCommunication) {
            QCOMPARE(w.prompts.confirmations, QStringList{texts::ConfirmEnd});
            QVERIFY(!w.opcoes.isVisible());
        } else {
            QCOMPARE(w.prompts.messages, QStringList{texts::CommunicationOver});
            QVERIFY(w.prompts.confirmations.isEmpty());
            QVERIFY(w.port.sent.isEmpty());
            QVERIFY(!w.port.Active());
            QVERIFY(w.opcoes.isVisible());
        }
        w.opcoes.hide();

        // a new communication clears it
        w.session.BeginCommunication();
        QVERIFY(!w.session.CommunicationOver());
    }

    void endCommunicationSendsQTwice() {
        Windows w;
        w.passwordKnown();
        w.opcoes.show();
        w.opcoes.SetItemIndex(TFormOpcoes::EndCommunication);
        // A declined confirmation sends nothing and keeps the options window open.
        w.prompts.confirmAnswers = {false};
        press(w.opcoes, "AdvanceButton");
        QVERIFY(w.port.sent.isEmpty());
        QVERIFY(w.opcoes.isVisible());

        w.prompts.confirmAnswers = {true};
        press(w.opcoes, "AdvanceButton");
        QCOMPARE(w.prompts.confirmations, (QStringList{texts::ConfirmEnd, texts::ConfirmEnd}));
        // Two beeps over the two attempts, and "Q" is sent twice before the port goes inactive and
        // the chain stops.
        QCOMPARE(w.prompts.beeps, 2);
        QCOMPARE(w.port.sent, (QByteArrayList{"Q", "Q"}));
        QVERIFY(!w.port.Active());
        QVERIFY(!w.session.ChainGoesOn());
        QVERIFY(!w.opcoes.isVisible());
    }

    void eraseCancelledSendsNothing() {
        Windows w;
        w.passwordKnown();
        w.opcoes.show();
        QCOMPARE(w.opcoes.ItemIndex(), 0); // every showing starts on the download
        w.opcoes.SetItemIndex(TFormOpcoes::EraseMemory);
        w.prompts.confirmAnswers = {false};
        press(w.opcoes, "AdvanceButton");
        // Declining the erase sends nothing; the tick limit reads 60 afterwards.
        QCOMPARE(w.prompts.confirmations, QStringList{texts::ConfirmErase});
        QVERIFY(w.port.sent.isEmpty());
        QCOMPARE(w.session.values().tickLimit, 60);
        w.opcoes.hide();
    }
};

QTEST_MAIN(TestSettingsWindows)
#include "test_settingswindows.moc"
