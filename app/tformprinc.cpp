/*
 * Builds the main window's menus and routes each action. The start chain runs the port, start,
 * identification and options dialogs in turn while the session lets it go on. The history opens
 * through a callback that makes it at first use, and the print items pass to LastDownload and are
 * enabled once it signals an ended download. Status tips are caught and shown in Panel1. Both Sair
 * and the title bar's close go through the exit dialog, asked once.
 */
#include "tformprinc.h"

#include "commands/sessioncommands.h"
#include "lastdownload.h"
#include "resources/pictures.h"
#include "ui_tformprinc.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStatusTipEvent>

namespace zora {
namespace {
constexpr unsigned kBeep = 291;
}

TFormPrinc::TFormPrinc(ISessionCommands& session, const Seams& seams, const Opens& opens, LastDownload& last,
                       QWidget* parent)
    : Form(parent), session_(session), seams_(seams), opens_(opens), last_(last) {
    ui->Image1->setPixmap(LoadPicture(QStringLiteral(":/pictures/principal.jpg")));

    // the archive's window, beside the opening of saved reports
    auto* historico1 = new QAction(QStringLiteral("Histórico de &descargas..."), this);
    historico1->setObjectName(QStringLiteral("Historico1"));
    historico1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    historico1->setStatusTip(QStringLiteral("Mostra as descargas guardadas"));
    historico1->setToolTip(historico1->statusTip());
    // Placed before N1; AddPrintItems then adds a separator and its items after it, still before
    // N1.
    ui->Arquivo1->insertAction(ui->N1, historico1);
    // A second action for the pop-up menu, with the same handler and status tip but no shortcut,
    // as Ctrl+H is bound to the first.
    auto* historico2 = new QAction(QStringLiteral("Histórico de &descargas..."), this);
    historico2->setObjectName(QStringLiteral("Historico2"));
    historico2->setStatusTip(historico1->statusTip());
    for (QAction* a : {historico1, historico2})
        connect(a, &QAction::triggered, this, &TFormPrinc::Historico1Click);
    AddPrintItems();

    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu1"));
    popup_->addActions({ui->Abrir2, historico2, ui->Sair2, ui->N2, ui->Iniciar2, ui->Help2});

    for (QAction* a : {ui->Iniciar1, ui->Iniciar2})
        connect(a, &QAction::triggered, this, &TFormPrinc::Iniciar1Click);
    for (QAction* a : {ui->Abrir1, ui->Abrir2})
        connect(a, &QAction::triggered, this, &TFormPrinc::Abrir1Click);
    for (QAction* a : {ui->Help1, ui->Help2})
        connect(a, &QAction::triggered, this, &TFormPrinc::Help1Click);
    for (QAction* a : {ui->Sair1, ui->Sair2})
        connect(a, &QAction::triggered, this, &TFormPrinc::Sair1Click);
    connect(ui->Sobre1, &QAction::triggered, this, &TFormPrinc::Sobre1Click);
}

// Print, preview and PDF of the last download, between the history and "&Sair"; usable once a
// download has ended in this run (earlier ones are printed from the history).
void TFormPrinc::AddPrintItems() {
    // Each item's object name, menu text, status hint and handler; the loop below makes one action
    // per row.
    const struct {
        const char* name;
        QString text, hint;
        void (TFormPrinc::*handler)();
    } items[] = {
        {"Imprimir1", QStringLiteral("&Imprimir relatório..."),
         QStringLiteral("Imprime o relatório da última descarga"), &TFormPrinc::Imprimir1Click},
        {"Visualizar1", QStringLiteral("&Visualizar impressão..."),
         QStringLiteral("Mostra como sairá impresso o relatório da última descarga"),
         &TFormPrinc::Visualizar1Click},
        {"SalvarPdf1", QStringLiteral("Salvar &PDF..."),
         QStringLiteral("Salva o relatório da última descarga em PDF/A"), &TFormPrinc::SalvarPdf1Click},
    };
    ui->Arquivo1->insertSeparator(ui->N1);
    for (const auto& item : items) {
        auto* a = new QAction(item.text, this);
        a->setObjectName(QLatin1String(item.name));
        // The plain hint is kept in the action's data, so ShowPrintItems can rebuild the status
        // tip from it each time.
        a->setData(item.hint);
        ui->Arquivo1->insertAction(ui->N1, a);
        connect(a, &QAction::triggered, this, item.handler);
        printItems_ << a;
    }
    // Set to the recorder's state now, and enabled for good on its first Ended signal; nothing
    // here disables them again.
    ShowPrintItems(last_.Any());
    connect(&last_, &LastDownload::Ended, this, [this] { ShowPrintItems(true); });
}

void TFormPrinc::ShowPrintItems(bool downloadEnded) {
    for (QAction* a : printItems_) {
        const QString hint = a->data().toString();
        a->setEnabled(downloadEnded);
        // Disabled items still show a tip, with the reason added, telling where earlier downloads
        // are.
        a->setStatusTip(downloadEnded ? hint
                                      : hint + QStringLiteral(" (depois de uma descarga; as anteriores estão "
                                                              "no histórico de descargas)"));
        a->setToolTip(a->statusTip());
    }
}

QString TFormPrinc::StatusText() const {
    return ui->Panel1->text();
}

// Answers help.txt beside the executable if it exists, else the installed path if that exists,
// else the beside path, so a missing file is reported at that path.
QString TFormPrinc::HelpFilePath() {
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString beside = bin.filePath(QStringLiteral("help.txt"));
    if (QFileInfo::exists(beside))
        return beside;
    // an installed program keeps its data apart: <prefix>/bin and <prefix>/share/zora
    const QString installed =
        QDir::cleanPath(bin.filePath(QStringLiteral(ZORA_DATA_FROM_BIN "/help.txt")));
    return QFileInfo::exists(installed) ? installed : beside;
}

// Status-tip events are taken here and shown in Panel1, and returning true stops the default
// handling.
bool TFormPrinc::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TFormPrinc::ShowHint(const QString& hint) {
    ui->Panel1->setText(QLatin1Char(' ') + hint);
}

// Whenever the main window is activated, the session's timers are stopped.
void TFormPrinc::FormActivate() {
    session_.StopTimers();
}

void TFormPrinc::contextMenuEvent(QContextMenuEvent* event) {
    popup_->popup(event->globalPos());
}

void TFormPrinc::Iniciar1Click() {
    session_.BeginCommunication();
    // A cancelled port dialog stops the chain, so ChainGoesOn skips every later dialog; the start
    // and identification dialogs stop it the same way on their own cancel.
    if (opens_.port->exec() != QDialog::Accepted)
        session_.StopStartChain();
    if (session_.ChainGoesOn())
        opens_.start->exec();
    if (session_.ChainGoesOn())
        opens_.identification->exec();
    if (session_.ChainGoesOn())
        opens_.options->exec();
    // The session is ended whichever dialog the chain stopped at.
    session_.EndSession();
}

void TFormPrinc::Abrir1Click() {
    const FileDialogRequest request{QString(), QStringLiteral("C:\\"),
                                    QStringLiteral(".txt|*.txt|Todos os arquivos|*.*"),
                                    QStringLiteral(".txt"), QString()};
    const QString file = seams_.fileDialogs->OpenFileName(request);
    if (!file.isEmpty())
        OpenInViewer(file);
}

void TFormPrinc::Historico1Click() {
    opens_.history().exec();
}

void TFormPrinc::Imprimir1Click() {
    last_.Print(this);
}

void TFormPrinc::Visualizar1Click() {
    last_.Preview(this);
}

void TFormPrinc::SalvarPdf1Click() {
    last_.SavePdf();
}

void TFormPrinc::Help1Click() {
    OpenInViewer(HelpFilePath());
}

void TFormPrinc::OpenInViewer(const QString& file) {
    seams_.viewer->OpenInViewer(file); // a viewer that fails to start is not reported
}

void TFormPrinc::Sair1Click() {
    seams_.MessageBeep(kBeep);
    // The flag lets the closeEvent raised by close() go through without showing the exit dialog a
    // second time.
    if (opens_.exit->exec() == QDialog::Accepted) {
        exitConfirmed_ = true;
        close();
    }
}

void TFormPrinc::Sobre1Click() {
    opens_.about->exec();
}

// Any close, from Sair or the title bar, ends the session before the window closes; a refused exit
// dialog leaves it open.
void TFormPrinc::closeEvent(QCloseEvent* event) {
    // a close by the title bar asks first, like "&Sair", and goes on only on OK
    if (!exitConfirmed_ && opens_.exit->exec() != QDialog::Accepted) {
        event->ignore();
        return;
    }
    exitConfirmed_ = true;
    session_.EndSession(); // the port is released before the program ends
    event->accept();
}

} // namespace zora
