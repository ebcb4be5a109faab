#include "formsview.h"

#include "dialogs/tformdata.h"
#include "dialogs/tformmensag.h"
#include "dialogs/tformmensagens.h"
#include "dialogs/tformnomeoperador.h"
#include "dialogs/tformnumero.h"
#include "dialogs/tformrelogio.h"
#include "dialogs/tformsenha.h"
#include "tformdados1.h"
#include "tformprinc.h"
#include "windowset.h"

namespace zora {

void FormsView::ShowProgressWindow() {
    w_.FormMensag->show();
}
void FormsView::CloseProgressWindow() {
    w_.FormMensag->hide();
}
void FormsView::SetProgress(int percent) {
    w_.FormMensag->SetProgress(percent);
}

// hide() ends the window's modal loop without running its own cancel handler
void FormsView::CloseIdentificationWindow() {
    w_.FormDados1->hide();
}
void FormsView::ClosePasswordWindow() {
    w_.FormSenha->hide();
}

void FormsView::ShowIdentification(const IdentificationView& labels) {
    w_.FormDados1->ShowIdentificationLabels(labels);
}

void FormsView::ShowDeviceClock(const QString& device, const QString& pc) {
    w_.FormRelogio->ShowClock(device, pc);
}

// The record-count window is never seen: its label is all that is wanted of it; its
// activation logic is run by the controller itself.
void FormsView::ShowRecordCount(const QString& countText) {
    w_.Formnumero->SetCountText(countText);
}

void FormsView::TimedMessage(const QString& text, int ms) {
    w_.FormMensagens->TimedMessage(text, ms, w_.FormPrinc);
}

void FormsView::CloseMessageWindow() {
    w_.FormMensagens->CloseIfOpen();
}
void FormsView::RepaintMainWindow() {
    w_.FormPrinc->repaint();
}
void FormsView::OperatorNameWritten() {
    w_.FormNomeOperador->NameWritten();
}
QString FormsView::TodayDateText() const {
    return w_.FormData->DateText();
}

} // namespace zora
