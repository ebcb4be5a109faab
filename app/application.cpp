/*
 * Builds the program's object graph and runs its message loop. Parts makes the archive, the
 * last-download recorder over it, the serial port, the window set with its view and the session
 * controller, in member order. The constructor then makes the main window and its child windows,
 * wires the port's signals and fills the Opens tables the windows read. The destructor takes the
 * pieces down in a fixed order. RunZora sets title, icon and log, runs the loop with the
 * application in an inner scope, and ends the process at once while an archive thread still runs.
 */
#include "application.h"

#include "archive/archivethread.h"
#include "archive/downloadarchive.h"
#include "archive/gui/tformhistorico.h"
#include "archive/serversettings.h"
#include "dialogs/taboutbox.h"
#include "dialogs/tformdata.h"
#include "dialogs/tformmensag.h"
#include "dialogs/tformmensagens.h"
#include "dialogs/tformnomeoperador.h"
#include "dialogs/tformnumero.h"
#include "dialogs/tformopcoes.h"
#include "dialogs/tformrelogio.h"
#include "dialogs/tformsair.h"
#include "dialogs/tformsenha.h"
#include "dialogs/tformsenhanova.h"
#include "formsview.h"
#include "lastdownload.h"
#include "platform/logfile.h"
#include "platform/seams.h"
#include "printing/gui/printdialogs.h"
#include "serial/gui/tformporta.h"
#include "serial/seriallog.h"
#include "serial/serialport.h"
#include "session/sessioncontroller.h"
#include "tformcom.h"
#include "tformdados1.h"
#include "tformprinc.h"
#include "windowset.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLoggingCategory>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace zora {

namespace {
Q_LOGGING_CATEGORY(lcApp, "zora.app", QtInfoMsg)
}

// Members are built in declaration order, which the initializer list relies on: the archive before
// `last`, `windows` before the `view` that refers to it, and port and view before the session.
struct Application::Parts {
    Parts(const Seams& s, IPrintDialogs& print)
        : seams(s), printDialogs(print),
          archive(MakeDownloadArchive(ConfigPath(), ArchivePath(), seams)),
          last(std::make_unique<LastDownload>(*archive, printDialogs, seams)),
          port(std::make_unique<TSerialPort>()), view(windows),
          session(std::make_unique<SessionController>(*port, view, seams)) {}

    const Seams seams;
    IPrintDialogs& printDialogs;
    std::unique_ptr<DownloadArchive> archive; // outlives the controller that writes into it
    std::unique_ptr<LastDownload> last;       // between the two
    std::unique_ptr<TSerialPort> port;
    WindowSet windows;
    FormsView view;
    std::unique_ptr<SessionController> session;
    // what the windows open, filled in as the windows are made
    TFormPrinc::Opens mainOpens;
    // The main and start windows keep references to these tables, not copies, so the values
    // assigned at the end of the constructor reach windows that were already made.
    TFormCom::Opens startOpens;
    TFormOpcoes::Opens optionsOpens;
    // Resetting it deletes every window made below too, as Qt deletes a widget's children with it.
    std::unique_ptr<TFormPrinc> main; // the parent of every other window
    // Turns null if the window is deleted, so HistoryWindow then makes a new one, and the
    // destructor's delete of a null pointer does nothing.
    QPointer<TFormHistorico> history;
};

Application::Application(const Seams& seams, IPrintDialogs& printDialogs)
    : p_(std::make_unique<Parts>(seams, printDialogs)) {
    Parts& p = *p_;
    TSerialPort& port = *p.port;
    SessionController& session = *p.session;
    port.setObjectName(QStringLiteral("SerialPort1"));
    port.SetCommPort(QStringLiteral("COM1"));
    port.SetErrorNoise(255);
    // Each ended download goes through `last`, which keeps it for printing and passes it on to the
    // archive.
    session.SetRecorder(p.last.get());

    WindowSet& w = p.windows;
    // First, because every other window takes it as parent; `mainOpens` is still empty here and is
    // filled at the end.
    p.main = std::make_unique<TFormPrinc>(session, p.seams, p.mainOpens, *p.last);
    TFormPrinc* owner = w.FormPrinc = p.main.get();
    QObject::connect(&port, &TSerialPort::OnRxClusterEvent, owner, &TFormPrinc::SerialPort1RxClusterEvent);
    // every report of the component goes to the log: the operator hears of a silent line by the
    // time-out, a support person reads why
    QObject::connect(&port, &TSerialPort::OnProcessError, owner,
                     [&port](QObject*, quint32 place, quint32 code, const QString& msg, quint8 noise) {
                         LogSerialReport(port.CommPort(), place, code, msg, noise);
                     });
    // what waits on this PC from an earlier run goes to the shared archive once the window is up
    QTimer::singleShot(0, owner, [archive = p.archive.get()] { archive->SendWaiting(); });

    w.FormCom = new TFormCom(session, p.startOpens, owner);
    w.FormPorta = new TFormPorta(p.seams, owner);
    w.FormDados1 = new TFormDados1(session, p.seams, owner);
    w.FormOpcoes = new TFormOpcoes(session, p.seams, p.optionsOpens, owner);
    w.FormSenha = new TFormSenha(session, p.seams, owner);
    w.FormMensag = new TFormMensag(owner);
    w.FormRelogio = new TFormRelogio(session, owner);
    w.FormData = new TFormData(p.seams, owner);
    w.FormSenhaNova = new TFormSenhaNova(session, p.seams, owner);
    w.FormMensagens = new TFormMensagens(p.seams, owner);
    w.AboutBox = new TAboutBox(owner);
    w.Formsair = new TFormsair(owner);
    w.Formnumero = new TFormnumero(owner);
    w.FormNomeOperador = new TFormNomeOperador(session, p.seams, owner);
    QObject::connect(w.Formnumero, &TFormnumero::TimernumeroTimer, &session, &SessionController::TimernumeroTimer);

    // Filled once every window exists; the history entry calls HistoryWindow, so that window is
    // made at its first opening.
    p.mainOpens = {w.FormPorta, w.FormCom,   w.FormDados1, w.FormOpcoes,
                   w.Formsair,  w.AboutBox, [this]() -> QDialog& { return HistoryWindow(); }};
    p.startOpens = {w.FormData, w.FormPorta};
    p.optionsOpens = {w.FormSenha, w.FormRelogio, w.FormSenhaNova, w.FormNomeOperador};
}

// After these resets, the rest of Parts (view, windows, last, archive) goes in reverse declaration
// order when `p_` is destroyed.
Application::~Application() {
    delete p_->history;
    p_->session.reset();
    p_->port.reset();
    p_->main.reset();
}

TFormPrinc& Application::MainWindow() const {
    return *p_->main;
}
const WindowSet& Application::Windows() const {
    return p_->windows;
}
SessionController& Application::Session() const {
    return *p_->session;
}
TSerialPort& Application::SerialPort1() const {
    return *p_->port;
}
DownloadArchive& Application::Archive() const {
    return *p_->archive;
}
LastDownload& Application::Last() const {
    return *p_->last;
}

// Made at the first call; later calls return the same window while it lives.
TFormHistorico& Application::HistoryWindow() {
    if (!p_->history)
        p_->history = new TFormHistorico(*p_->archive, p_->seams, p_->printDialogs, p_->main.get());
    return *p_->history;
}

namespace {

// Runs every check even after one fails, so all problems are printed; answers true only if all
// passed, the extra check included.
bool CheckStart(Application& program, const LogFile& log, QTextStream& out, const SmokeCheck& extra) {
    bool ok = true;
    out << "smoke: log: " << log.Path() << (log.Failing() ? " (cannot be written)" : "") << '\n';
    const TFormPrinc& main = program.MainWindow();
    if (main.isVisible()) {
        out << "smoke: main window shown: " << main.windowTitle() << '\n';
    } else {
        out << "smoke: FAILED: the main window is not shown\n";
        ok = false;
    }
    const QFileInfo help(TFormPrinc::HelpFilePath());
    if (help.isFile() && help.isReadable() && help.size() > 0) {
        out << "smoke: help text: " << help.absoluteFilePath() << " (" << help.size() << " bytes)\n";
    } else {
        out << "smoke: FAILED: no readable help text at " << help.absoluteFilePath() << '\n';
        ok = false;
    }
    if (extra && !extra(program, out))
        ok = false;
    out << (ok ? "smoke: passed\n" : "smoke: FAILED\n");
    out.flush();
    return ok;
}

} // namespace

int RunZora(QApplication& app, const Seams& seams, SmokeCheck extra) {
    QApplication::setApplicationName(QStringLiteral("ZORA - KORU"));
    QApplication::setDesktopFileName(QStringLiteral("zora")); // the installed menu entry
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/zora-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    LogFile log(LogPath());
    log.Install();
    qCInfo(lcApp).noquote()
        << QStringLiteral("START ZORA %1 (Qt %2)").arg(QStringLiteral(ZORA_VERSION), qVersion());
    int rc = 0;
    {
        ToolkitPrintDialogs printDialogs;
        Application program(seams, printDialogs);
        program.MainWindow().showMaximized();
        if (QCoreApplication::arguments().contains(QLatin1String(kSmokeTestOption))) {
            // runs once the message loop turns, as the operator's first click would
            QTimer::singleShot(0, &app, [&program, &log, extra = std::move(extra)] {
                QTextStream out(stdout);
                // Exit code 0 when every check passed and 1 otherwise; app.exec below returns it.
                QCoreApplication::exit(CheckStart(program, log, out, extra) ? 0 : 1);
            });
        }
        rc = app.exec();
    }
    if (ArchiveThread::StillRunning() > 0) {
        // A sending still waits out the server's time-out on the archive's thread: the process
        // ends now rather than tear the toolkit and the database layer down under it. What it had
        // not sent waits in this PC's file.
        qCInfo(lcApp).noquote()
            << QStringLiteral("EXIT %1, the archive's thread left to the end of the process").arg(rc);
        // std::_Exit skips static destructors and the C library's own flushing, so buffered C
        // output streams are flushed here first.
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    qCInfo(lcApp).noquote() << QStringLiteral("EXIT %1").arg(rc);
    return rc;
}

} // namespace zora
