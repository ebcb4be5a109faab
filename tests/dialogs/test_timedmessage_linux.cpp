// A timed message on a real X server without a window manager: what the server shows while
// the pause runs must be the message, not an empty window. The pixels are read back from the
// server, so a drawing still waiting in the program's output buffer counts as not shown.

#include "dialogs/tformmensagens.h"
#include "platform/seams.h"
#include "support/fakes.h"

#include <QtTest>
#include <QtWidgets>

#include <cstdlib>

#include <xcb/xcb.h>

using namespace zora;
using namespace zora::test;

namespace {

// The pause: instead of sleeping, read the message window back through a connection of its
// own. The program's connection would first send what it still holds, hiding the fault.
class GrabbingPause final : public IPause {
public:
    QWidget* window = nullptr;
    QImage onScreen;
    void Sleep(int) override {
        if (!window)
            return;
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c) == 0) {
            const int w = window->width(), h = window->height();
            xcb_get_image_reply_t* reply = xcb_get_image_reply(
                c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(window->winId()), 0, 0, std::uint16_t(w),
                              std::uint16_t(h), ~0u),
                nullptr);
            if (reply && xcb_get_image_data_length(reply) == w * h * 4) {
                // 24-bit depth comes as 32-bit pixels, blue first
                onScreen = QImage(xcb_get_image_data(reply), w, h, w * 4, QImage::Format_RGB32).copy();
            }
            std::free(reply);
        }
        xcb_disconnect(c);
    }
};

} // namespace

class TestTimedMessage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (the test command runs this suite under Xvfb)");
    }

    // The end of a download: the save dialog answered with Return, then "Dados transferidos
    // com sucesso !" and, in the same window moved and widened, where the report was saved.
    // A window shown again before the window system has taken its hiding must still be drawn.
    void drawnBeforeThePause_data() {
        QTest::addColumn<bool>("afterSaveDialog");
        QTest::newRow("first showing") << false;
        QTest::newRow("shown again, wider, after a save dialog") << true;
    }
    void drawnBeforeThePause() {
        QFETCH(bool, afterSaveDialog);
        RecordingSeams prompts;
        GrabbingPause pause;
        Seams s = prompts.seams();
        s.pause = &pause;

        QWidget mainWindow; // what the message stands over
        mainWindow.setGeometry(0, 0, 800, 600);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        TFormMensagens message(s, &mainWindow);
        if (afterSaveDialog) {
            QFileDialog save(&mainWindow, QStringLiteral("Salvar"), QDir::tempPath());
            save.setOption(QFileDialog::DontUseNativeDialog);
            save.setAcceptMode(QFileDialog::AcceptSave);
            save.selectFile(QStringLiteral("relatorio.txt"));
            QTimer::singleShot(0, &save, [&save] {
                QVERIFY(QTest::qWaitForWindowExposed(&save));
                QTest::keyClick(save.focusWidget() ? save.focusWidget() : &save, Qt::Key_Return);
            });
            QTimer::singleShot(10000, &save, &QDialog::reject); // a failed key press fails, not hangs
            QCOMPARE(save.exec(), int(QDialog::Accepted));
            message.TimedMessage(QStringLiteral("Dados transferidos com sucesso !"), 500, &mainWindow);
            pause.Sleep(200); // the pause between the two messages, nothing grabbed yet
        }
        pause.window = &message;
        message.TimedMessage(QStringLiteral("O arquivo de leitura foi salvo com o nome de : /tmp/relatorio.txt"),
                             1000, &mainWindow);

        QVERIFY(!pause.onScreen.isNull());
        // what the window draws, rendered by the program itself
        const QImage drawn = message.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(pause.onScreen.size(), drawn.size());
        qsizetype same = 0, inked = 0;
        const QRgb background = drawn.pixel(0, 0);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                same += (pause.onScreen.pixel(x, y) & 0xffffff) == (drawn.pixel(x, y) & 0xffffff);
                inked += drawn.pixel(x, y) != background;
            }
        QVERIFY(inked > 50); // the text itself is there to be seen
        const qsizetype all = qsizetype(drawn.width()) * drawn.height();
        QVERIFY2(same * 100 >= all * 98, qPrintable(QStringLiteral("%1 of %2 pixels as drawn").arg(same).arg(all)));
    }
};

QTEST_MAIN(TestTimedMessage)
#include "test_timedmessage_linux.moc"
