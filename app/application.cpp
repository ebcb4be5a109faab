#include "application.h"

#include "dialogs/forms.h"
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
#include "platform/gui/gui_seams.h"
#include "serial/gui/tformporta.h"
#include "session/sessioncontroller.h"
#include "tformcom.h"
#include "tformdados1.h"
#include "tformprinc.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QTextStream>
#include <QTimer>

namespace zora {

void CreateForms() {
    Forms& f = forms();
    f.FormPrinc = new TFormPrinc();
    TFormPrinc* owner = f.FormPrinc;
    SessionController& session = owner->Session();
    f.FormCom = new TFormCom(session, owner);
    f.FormPorta = new TFormPorta(owner);
    f.FormDados1 = new TFormDados1(session, owner);
    f.FormOpcoes = new TFormOpcoes(session, owner);
    f.FormSenha = new TFormSenha(session, owner);
    f.FormMensag = new TFormMensag(owner);
    f.FormRelogio = new TFormRelogio(session, owner);
    f.FormData = new TFormData(owner);
    f.FormSenhaNova = new TFormSenhaNova(session, owner);
    f.FormMensagens = new TFormMensagens(owner);
    f.AboutBox = new TAboutBox(owner);
    f.Formsair = new TFormsair(owner);
    f.Formnumero = new TFormnumero(owner);
    f.FormNomeOperador = new TFormNomeOperador(session, owner);
    QObject::connect(f.Formnumero, &TFormnumero::TimernumeroTimer, &session,
                     &SessionController::TimernumeroTimer);
}

void DestroyForms() {
    delete forms().FormPrinc;
    forms() = Forms{};
}

namespace {

bool CheckStart(QTextStream& out, const SmokeCheck& extra) {
    bool ok = true;
    const TFormPrinc* main = forms().FormPrinc;
    if (main->isVisible()) {
        out << "smoke: main window shown: " << main->windowTitle() << '\n';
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
    if (extra && !extra(out))
        ok = false;
    out << (ok ? "smoke: passed\n" : "smoke: FAILED\n");
    out.flush();
    return ok;
}

} // namespace

int RunZora(QApplication& app, SmokeCheck extra) {
    QApplication::setApplicationName(QStringLiteral("ZORA - KORU"));
    QApplication::setDesktopFileName(QStringLiteral("zora")); // the installed menu entry
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/zora-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    installGuiSeams();
    CreateForms();
    forms().FormPrinc->showMaximized();
    if (QCoreApplication::arguments().contains(QLatin1String(kSmokeTestOption))) {
        // runs once the message loop turns, as the operator's first click would
        QTimer::singleShot(0, &app, [extra = std::move(extra)] {
            QTextStream out(stdout);
            QCoreApplication::exit(CheckStart(out, extra) ? 0 : 1);
        });
    }
    const int rc = app.exec();
    DestroyForms();
    return rc;
}

} // namespace zora
