/*
 * Builds the program's windows and runs the message loop. The main window is created first,
 * because every other window takes its session controller or is parented to it. DestroyForms
 * deletes only the main window, since Qt parent ownership removes its children, and then resets
 * the references. RunZora installs the seams before any window exists and destroys the windows
 * only after exec returns.
 */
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
#include "platform/gui_seams.h"
#include "serial/tformporta.h"
#include "session/sessioncontroller.h"
#include "tformcom.h"
#include "tformdados1.h"
#include "tformprinc.h"

#include <QApplication>

namespace zora {

void CreateForms() {
    Forms& f = forms();
    f.FormPrinc = new TFormPrinc();
    TFormPrinc* owner = f.FormPrinc;
    SessionController& session = owner->Session();
    f.FormCom = new TFormCom(session, owner);
    // The port window receives only the session values, not the controller.
    f.FormPorta = new TFormPorta(session.values(), owner);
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
    // The number window's timer signal is forwarded to the controller, which handles it.
    QObject::connect(f.Formnumero, &TFormnumero::TimernumeroTimer, &session,
                     &SessionController::TimernumeroTimer);
}

void DestroyForms() {
    delete forms().FormPrinc;
    // Resetting the references leaves no pointers to the deleted children.
    forms() = Forms{};
}

int RunZora(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("ZORA - KORU"));
    installGuiSeams();
    CreateForms();
    forms().FormPrinc->showMaximized();
    const int rc = app.exec();
    DestroyForms();
    return rc;
}

} // namespace zora
