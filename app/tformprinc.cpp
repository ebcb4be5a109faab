#include "tformprinc.h"

#include "archive/downloadarchive.h"
#include "archive/gui/tformhistorico.h"
#include "archive/serversettings.h"
#include "dialogs/forms.h"
#include "dialogs/taboutbox.h"
#include "dialogs/tformopcoes.h"
#include "dialogs/tformsair.h"
#include "formsview.h"
#include "platform/seams.h"
#include "resources/pictures.h"
#include "serial/serialport.h"
#include "serial/gui/tformporta.h"
#include "session/sessioncontroller.h"
#include "tformcom.h"
#include "tformdados1.h"
#include "ui_tformprinc.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStatusTipEvent>
#include <QTimer>

namespace zora {
namespace {
constexpr unsigned kBeep = 291;
}

TFormPrinc::TFormPrinc(QWidget* parent)
    : Form(parent),
      archive_(std::make_unique<DownloadArchive>(MakeArchiveStore(ConfigPath(), ArchivePath()))),
      serialPort_(std::make_unique<TSerialPort>()), view_(std::make_unique<FormsView>()),
      session_(std::make_unique<SessionController>(*serialPort_, *view_)) {
    serialPort_->setObjectName(QStringLiteral("SerialPort1"));
    serialPort_->SetCommPort(QStringLiteral("COM1"));
    serialPort_->SetErrorNoise(255);
    connect(serialPort_.get(), &TSerialPort::OnRxClusterEvent, this, &TFormPrinc::SerialPort1RxClusterEvent);

    ui->Image1->setPixmap(LoadPicture(QStringLiteral(":/pictures/principal.jpg")));

    session_->SetRecorder(archive_.get());
    // what waits on this PC from an earlier run goes to the shared archive once the window is up
    QTimer::singleShot(0, this, [this] { archive_->SendWaiting(); });

    // the archive's window, beside the opening of saved reports
    auto* historico1 = new QAction(QStringLiteral("Histórico de &descargas..."), this);
    historico1->setObjectName(QStringLiteral("Historico1"));
    historico1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    historico1->setStatusTip(QStringLiteral("Mostra as descargas guardadas"));
    historico1->setToolTip(historico1->statusTip());
    ui->Arquivo1->insertAction(ui->N1, historico1);
    auto* historico2 = new QAction(QStringLiteral("Histórico de &descargas..."), this);
    historico2->setObjectName(QStringLiteral("Historico2"));
    historico2->setStatusTip(historico1->statusTip());
    for (QAction* a : {historico1, historico2})
        connect(a, &QAction::triggered, this, &TFormPrinc::Historico1Click);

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

// the controller goes before the port it talks to
TFormPrinc::~TFormPrinc() {
    delete historico_; // it reads the archive, which goes with the members below
    session_.reset();
    serialPort_.reset();
}

QString TFormPrinc::StatusText() const {
    return ui->Panel1->text();
}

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

void TFormPrinc::FormActivate() {
    session_->StopTimers();
}

void TFormPrinc::contextMenuEvent(QContextMenuEvent* event) {
    popup_->popup(event->globalPos());
}

void TFormPrinc::Iniciar1Click() {
    SessionController& s = *session_;
    s.BeginCommunication();
    Forms& f = forms();
    if (f.FormPorta->exec() != QDialog::Accepted)
        s.StopStartChain();
    if (s.ChainGoesOn())
        f.FormCom->exec();
    if (s.ChainGoesOn())
        f.FormDados1->exec();
    if (s.ChainGoesOn())
        f.FormOpcoes->exec();
    s.EndSession();
}

void TFormPrinc::Abrir1Click() {
    const FileDialogRequest request{QString(), QStringLiteral("C:\\"),
                                    QStringLiteral(".txt|*.txt|Todos os arquivos|*.*"),
                                    QStringLiteral(".txt"), QString()};
    const QString file = seams().fileDialogs->OpenFileName(request);
    if (!file.isEmpty())
        OpenInViewer(file);
}

TFormHistorico& TFormPrinc::FormHistorico() {
    // made at its first use, after the windows of the classic start-up order
    if (!historico_)
        historico_ = new TFormHistorico(*archive_, this);
    return *historico_;
}

void TFormPrinc::Historico1Click() {
    FormHistorico().exec();
}

void TFormPrinc::Help1Click() {
    OpenInViewer(HelpFilePath());
}

void TFormPrinc::OpenInViewer(const QString& file) {
    seams().viewer->OpenInViewer(file); // a viewer that fails to start is not reported
}

void TFormPrinc::Sair1Click() {
    MessageBeep(kBeep);
    if (forms().Formsair->exec() == QDialog::Accepted) {
        exitConfirmed_ = true;
        close();
    }
}

void TFormPrinc::Sobre1Click() {
    forms().AboutBox->exec();
}

void TFormPrinc::closeEvent(QCloseEvent* event) {
    // a close by the title bar asks first, like "&Sair", and goes on only on OK
    if (!exitConfirmed_ && forms().Formsair->exec() != QDialog::Accepted) {
        event->ignore();
        return;
    }
    exitConfirmed_ = true;
    session_->EndSession(); // the port is released before the program ends
    event->accept();
}

} // namespace zora
