#include "dialogs/tformmensag.h"

#include "ui_tformmensag.h"

namespace zora {

TFormMensag::TFormMensag(QWidget* parent) : Form(parent) {
    // it must not take the keyboard from the modal window the operator is working in
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void TFormMensag::SetProgress(int percent) {
    ui->Gauge1->setValue(qBound(ui->Gauge1->minimum(), percent, ui->Gauge1->maximum()));
}

int TFormMensag::Progress() const {
    return ui->Gauge1->value();
}

void TFormMensag::FormActivate() {
    move(373, 42);
    raise();
}

} // namespace zora
