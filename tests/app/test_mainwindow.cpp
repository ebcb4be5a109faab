// The main window: windows created once in their order, menus and hints, the exit question,
// the viewer, and when the timers are stopped.

#include "archive/gui/tformhistorico.h"
#include "communication.h"
#include "dialogs/tformsair.h"
#include "support/altkeys.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

using namespace zora;
using namespace zora::test;

namespace {
QAction* action(Program& p, const char* name) {
    return p.main().findChild<QAction*>(QLatin1String(name));
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void windowsCreatedOnceInOrder() {
        Program p;
        QStringList order;
        for (QObject* child : p.main().children()) {
            if (auto* d = qobject_cast<QDialog*>(child)) {
                order << d->objectName();
                QVERIFY(!d->isVisible());
            }
        }
        QCOMPARE(order,
                 (QStringList{"TFormCom", "TFormPorta", "TFormDados1", "TFormOpcoes", "TFormSenha",
                              "TFormMensag", "TFormRelogio", "TFormData", "TFormSenhaNova", "TFormMensagens",
                              "TAboutBox", "TFormsair", "TFormnumero", "TFormNomeOperador"}));
        QCOMPARE(p.port().objectName(), QStringLiteral("SerialPort1"));
        QCOMPARE(p.port().CommPort(), QStringLiteral("COM1"));
        QCOMPARE(p.port().ErrorNoise(), 255);
        QVERIFY(!p.port().Active());
    }

    // Every window of the program, the history window among them: an Alt key opens one
    // control of its window, and only one that the keyboard can reach.
    void altKeysLeadToOneControl() {
        Program p;
        p.app.HistoryWindow(); // made on first use
        int windows = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu*>(w))
                continue; // walked with the window that owns it
            ++windows;
            const QStringList faults = AltKeyFaults(w);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        }
        QVERIFY(windows >= 16); // the main window, its 14 dialogs and the history window
    }

    void popupMenuAndHints() {
        Program p;
        QStringList popup;
        for (QAction* a : p.main().PopupMenu1()->actions())
            popup << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(popup, (QStringList{"&Abrir", "Histórico de &descargas...", "&Sair", "-", "&Iniciar comunicação",
                                     "&Help"}));
        QStringList file;
        for (QAction* a : p.main().findChild<QMenu*>(QStringLiteral("Arquivo1"))->actions())
            file << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(file, (QStringList{"&Abrir", "Histórico de &descargas...", "-", "&Imprimir relatório...",
                                    "&Visualizar impressão...", "Salvar &PDF...", "-", "&Sair"}));
        // the last download of this run: none yet, and the hint says where earlier ones are
        for (const char* name : {"Imprimir1", "Visualizar1", "SalvarPdf1"}) {
            QVERIFY(!action(p, name)->isEnabled());
            QVERIFY2(action(p, name)->statusTip().endsWith(QStringLiteral(
                         "(depois de uma descarga; as anteriores estão no histórico de descargas)")),
                     qPrintable(action(p, name)->statusTip()));
        }
        QCOMPARE(action(p, "Historico1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
        action(p, "Historico1")->showStatusText(p.main().menuBar());
        QCOMPARE(p.main().StatusText(), QStringLiteral(" Mostra as descargas guardadas"));

        // pointing at a menu item shows its hint in the status line, after one blank; a menu
        // sends it to the bar that opened it, a pop-up to the action's window
        action(p, "Iniciar1")->showStatusText(p.main().menuBar());
        QCOMPARE(p.main().StatusText(), QStringLiteral(" Inicia a comunicação com o etilômetro"));
        action(p, "Sair2")->showStatusText();
        QCOMPARE(p.main().StatusText(), QStringLiteral(" Sai do ZORA"));
    }

    // Stopping the timers belongs to the showing of the main window, not to every return of
    // the focus: a communication under a dialog goes on.
    void timersStoppedOnlyWhenShown() {
        RecordingSeams prompts;
        PrintToFile printer;
        Application program(prompts.seams(), printer);
        SessionController& s = program.Session();
        s.RequestIdentification(); // a wait armed: both timers run
        QVERIFY(s.TimerRX().isActive() && s.Timertout().isActive());
        program.MainWindow().show();
        QVERIFY(!s.TimerRX().isActive());
        QVERIFY(!s.Timertout().isActive());

        s.RequestIdentification(); // a wait armed: both timers run
        ScriptedOperator op(10000);
        op.on(QStringLiteral("TAboutBox"), [](QWidget* w) { click(w, QStringLiteral("OkButton")); });
        program.MainWindow().Sobre1Click();
        QApplication::setActiveWindow(&program.MainWindow());
        QVERIFY(s.TimerRX().isActive());
        QVERIFY(s.Timertout().isActive());
        QCOMPARE(op.pending(), QStringList{});
    }

    void exitQuestion_data() {
        QTest::addColumn<bool>("byTitleBar");
        QTest::newRow("menu") << false;
        QTest::newRow("title bar") << true;
    }
    void exitQuestion() {
        QFETCH(bool, byTitleBar);
        Program p;
        ScriptedOperator op(10000);
        op.on(QStringLiteral("TFormsair"), [](QWidget* w) { click(w, QStringLiteral("NoButton")); });
        op.on(QStringLiteral("TFormsair"), [](QWidget* w) { click(w, QStringLiteral("OkButton")); });
        auto leave = [&] {
            if (byTitleBar)
                p.main().close();
            else
                p.main().Sair1Click();
        };
        leave();
        QVERIFY(p.main().isVisible());
        leave();
        QVERIFY(!p.main().isVisible());
        QCOMPARE(op.pending(), QStringList{});
        QCOMPARE(p.prompts.beeps, byTitleBar ? 0 : 2);
    }

    void viewer() {
        Program p;
        p.main().Help1Click();
        p.prompts.openNames = {QStringLiteral("/tmp/uma pasta/resultado; 1.txt")};
        p.main().Abrir1Click();
        p.main().Abrir1Click(); // cancelled: nothing started
        QCOMPARE(p.prompts.viewed,
                 (QStringList{QCoreApplication::applicationDirPath() + QStringLiteral("/help.txt"),
                              QStringLiteral("/tmp/uma pasta/resultado; 1.txt")}));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
