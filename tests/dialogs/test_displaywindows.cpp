// The windows that show rather than collect: progress, timed message, record count, exit and
// about box.

#include "dialogs/taboutbox.h"
#include "dialogs/tformmensag.h"
#include "dialogs/tformmensagens.h"
#include "dialogs/tformnumero.h"
#include "dialogs/tformsair.h"
#include "platform/seams.h"

#include <QtTest>
#include <QtWidgets>

#include <functional>

using namespace zora;

namespace {

// Stands in for the blocking pause and notes what the message window showed meanwhile.
class PauseProbe final : public IPause {
public:
    // Sleep calls onSleep while its caller is still blocked, so a test can inspect the window
    // during the pause; each duration goes into pauses first, in call order.
    std::function<void(int)> onSleep;
    QList<int> pauses;
    void Sleep(int ms) override {
        pauses << ms;
        if (onSleep)
            onSleep(ms);
    }
};

// Runs a modal dialog while action drives it; a dialog still open after 10 s is ended with
// code 99 so a broken action fails the test instead of hanging it.
int execDriven(QDialog& dialog, const std::function<void(QDialog&)>& action) {
    // The zero-delay timer runs action only after exec() has entered its own event loop and shown
    // the dialog; calling action directly would drive a dialog that is not yet running.
    QTimer::singleShot(0, &dialog, [&dialog, action] { action(dialog); });
    // The 99 code is neither Accepted nor Rejected, so a test that compares against those fails
    // instead of passing by chance.
    QTimer::singleShot(10000, &dialog, [&dialog] {
        if (dialog.isVisible())
            dialog.done(99);
    });
    return dialog.exec();
}

} // namespace

class TestDisplayWindows : public QObject {
    Q_OBJECT
private slots:
    void progressGauge_data();
    void progressGauge();
    void progressWindowPlacedOnEveryShowOnly();
    void timedMessageShowsThenCloses_data();
    void timedMessageShowsThenCloses();
    void timedMessageCloseIfOpen();
    void recordCountWindow();
    void exitWindowAnswers_data();
    void exitWindowAnswers();
    void aboutBoxShowsPictureAndCloses();
};

void TestDisplayWindows::progressGauge_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("shown");
    QTest::newRow("start") << 0 << 0;
    QTest::newRow("count arrived") << 10 << 10;
    QTest::newRow("records arriving") << 60 << 60;
    QTest::newRow("done") << 100 << 100;
    // Out-of-range values are clamped: -5 shows 0 and 130 shows 100.
    QTest::newRow("below range") << -5 << 0;
    QTest::newRow("above range") << 130 << 100;
}

void TestDisplayWindows::progressGauge() {
    QFETCH(int, set);
    QFETCH(int, shown);
    TFormMensag window;
    // Starting from 42 makes every row change the value, so the "start" row proves that 0 is
    // actually written and not just left from construction.
    window.SetProgress(42);
    window.SetProgress(set);
    QCOMPARE(window.Progress(), shown);
    // The bar's own text must agree; for example, setting 130 must read "100%".
    QCOMPARE(window.findChild<QProgressBar*>("Gauge1")->text(), QStringLiteral("%1%").arg(shown));
}

// Its place is set when it is shown; a later activation (focus coming back) must not move it.
void TestDisplayWindows::progressWindowPlacedOnEveryShowOnly() {
    TFormMensag window;
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    window.show();
    // (373, 42) is where each show places the window.
    QCOMPARE(window.pos(), QPoint(373, 42));

    window.move(100, 100);
    // A synthetic WindowActivate stands in for focus coming back; the position set by move must
    // survive it.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activate);
    QCOMPARE(window.pos(), QPoint(100, 100));

    // Hiding and showing again must restore (373, 42), proving that placement happens on every
    // show.
    window.hide();
    window.show();
    QCOMPARE(window.pos(), QPoint(373, 42));
}

void TestDisplayWindows::timedMessageShowsThenCloses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms");
    QTest::newRow("erase answer") << QStringLiteral(" Memória apagada com sucesso ! ") << 2000;
    QTest::newRow("transfer done") << QStringLiteral("Dados transferidos com sucesso !") << 500;
    // 120 'x' characters make the path far wider than a single line, so the fit check in onSleep
    // catches a label that clips instead of wrapping or growing.
    QTest::newRow("report saved under a long name")
        << QStringLiteral("O arquivo de leitura foi salvo com o nome de : ") +
               QStringLiteral("/home/operador/Relatórios do etilômetro/%1/bafometro_turno_da_noite.txt")
                   .arg(QString(120, QLatin1Char('x')))
        << 1000;
}

void TestDisplayWindows::timedMessageShowsThenCloses() {
    QFETCH(QString, text);
    QFETCH(int, ms);
    PauseProbe pause;
    Seams seams;
    seams.pause = &pause;

    QWidget mainWindow;
    mainWindow.show();
    // the session's timers must not run while the message blocks the main thread
    int timerFired = 0;
    QTimer sessionTimer;
    connect(&sessionTimer, &QTimer::timeout, [&timerFired] { ++timerFired; });
    // A zero interval fires on the next event-loop pass, so any event processing inside
    // TimedMessage would raise timerFired above 0.
    sessionTimer.start(0);

    TFormMensagens window(seams);
    bool shownDuringPause = false;
    QString textDuringPause;
    bool wholeTextFits = false;
    pause.onSleep = [&](int) {
        // These values are sampled during the pause: the window is open and exposed, and it shows
        // the exact text passed.
        shownDuringPause = window.IsOpen() && window.windowHandle()->isExposed();
        textDuringPause = window.Text();
        auto* label = window.findChild<QLabel*>("StaticText1");
        const QRect room = label->contentsRect();
        // With word wrap, the height needed at the label's content width must fit its height;
        // without it, the one-line advance must fit the width.
        wholeTextFits = label->wordWrap() ? label->heightForWidth(room.width()) <= room.height()
                                          : label->fontMetrics().horizontalAdvance(text) <= room.width();
        // The label itself must also lie fully inside the window.
        wholeTextFits = wholeTextFits && window.rect().contains(label->geometry());
    };

    window.TimedMessage(text, ms, &mainWindow);
    // Exactly one pause of the requested length is expected, and the window must be closed once it
    // returns.
    QCOMPARE(pause.pauses, QList<int>{ms});
    QVERIFY(shownDuringPause);
    QCOMPARE(textDuringPause, text);
    QVERIFY2(wholeTextFits, "part of the message is cut off");
    QVERIFY(!window.IsOpen());
    QCOMPARE(timerFired, 0);
}

void TestDisplayWindows::timedMessageCloseIfOpen() {
    TFormMensagens window(Seams{});
    // Calling CloseIfOpen on a window never shown must leave it closed without effect.
    window.CloseIfOpen();
    QVERIFY(!window.IsOpen());
    window.show();
    QVERIFY(window.IsOpen());
    window.CloseIfOpen();
    QVERIFY(!window.IsOpen());
}

void TestDisplayWindows::recordCountWindow() {
    TFormnumero window;
    window.SetCountText(QStringLiteral("42"));
    QCOMPARE(window.CountText(), QStringLiteral("42"));

    auto* timer = window.findChild<QTimer*>("Timernumero");
    QVERIFY(timer);
    // The count timer is found by object name and must be running at 400 ms right after
    // construction.
    QCOMPARE(timer->interval(), 400);
    QVERIFY(timer->isActive());
    QSignalSpy ticks(&window, &TFormnumero::TimernumeroTimer);
    // This waits up to 10 s for one tick; the window must then be hidden, so the first tick closes
    // it.
    QVERIFY(ticks.wait(10000));
    QVERIFY(!window.isVisible());
}

void TestDisplayWindows::exitWindowAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "OkButton" << int(QDialog::Accepted);
    QTest::newRow("&Não") << "NoButton" << int(QDialog::Rejected);
    QTest::newRow("Esc") << "Esc" << int(QDialog::Rejected);
    // Enter yields Rejected because the window's default button is No.
    QTest::newRow("Enter picks the default &Não") << "Enter" << int(QDialog::Rejected);
}

void TestDisplayWindows::exitWindowAnswers() {
    QFETCH(QString, answer);
    QFETCH(int, result);
    TFormsair window;
    const int got = execDriven(window, [answer](QDialog& dialog) {
        if (answer == QLatin1String("Esc") || answer == QLatin1String("Enter")) {
            // A key goes to the focused widget when there is one, else to the dialog, as a real
            // key press would.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
            QTest::keyClick(target, answer == QLatin1String("Esc") ? Qt::Key_Escape : Qt::Key_Return);
        } else if (auto* button = dialog.findChild<QPushButton*>(answer)) {
            button->click();
        }
    });
    QCOMPARE(got, result);
    QVERIFY(!window.isVisible());
}

void TestDisplayWindows::aboutBoxShowsPictureAndCloses() {
    TAboutBox box;
    QVERIFY(box.HasPicture());
    // The about picture must keep its decoded size of 497 by 401, and the box offers no title-bar
    // close button.
    QCOMPARE(box.findChild<QLabel*>("Image1")->pixmap().size(), QSize(497, 401));
    QVERIFY(!box.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    const int got =
        execDriven(box, [](QDialog& dialog) { dialog.findChild<QPushButton*>("OkButton")->click(); });
    QCOMPARE(got, int(QDialog::Accepted));
}

QTEST_MAIN(TestDisplayWindows)
#include "test_displaywindows.moc"
