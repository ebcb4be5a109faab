#include "formsview.h"

#include "dialogs/forms.h"
#include "dialogs/tformdata.h"
#include "dialogs/tformmensag.h"
#include "dialogs/tformmensagens.h"
#include "dialogs/tformnomeoperador.h"
#include "dialogs/tformnumero.h"
#include "dialogs/tformrelogio.h"
#include "dialogs/tformsenha.h"
#include "tformdados1.h"
#include "tformprinc.h"

namespace zora {

void FormsView::ShowProgressWindow() {
    forms().FormMensag->show();
}
void FormsView::CloseProgressWindow() {
    forms().FormMensag->hide();
}
void FormsView::SetProgress(int percent) {
    forms().FormMensag->SetProgress(percent);
}

// hide() ends the window's modal loop without running its own cancel handler
void FormsView::CloseIdentificationWindow() {
    forms().FormDados1->hide();
}
void FormsView::ClosePasswordWindow() {
    forms().FormSenha->hide();
}

void FormsView::ShowIdentification(const IdentificationView& labels) {
    forms().FormDados1->ShowIdentificationLabels(labels);
}

void FormsView::ShowDeviceClock(const QString& device, const QString& pc) {
    forms().FormRelogio->ShowClock(device, pc);
}

// The record-count window is never seen: its label is all that is wanted of it; its
// activation logic is run by the controller itself.
void FormsView::ShowRecordCount(const QString& countText) {
    forms().Formnumero->SetCountText(countText);
}

void FormsView::TimedMessage(const QString& text, int ms) {
    forms().FormMensagens->TimedMessage(text, ms, forms().FormPrinc);
}

void FormsView::CloseMessageWindow() {
    forms().FormMensagens->CloseIfOpen();
}
void FormsView::RepaintMainWindow() {
    forms().FormPrinc->repaint();
}
void FormsView::OperatorNameWritten() {
    forms().FormNomeOperador->NameWritten();
}
QString FormsView::TodayDateText() const {
    return forms().FormData->DateText();
}

} // namespace zora
