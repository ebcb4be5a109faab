#include "dialogs/tformmensag.h"

#include "ui_tformmensag.h"

#include <QShowEvent>

namespace zora {

TFormMensag::TFormMensag(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormMensag>()) {
    ui_->setupUi(this);
    // it must not take the keyboard from the modal window the operator is working in
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

TFormMensag::~TFormMensag() = default;

void TFormMensag::SetProgress(int percent) {
    ui_->Gauge1->setValue(qBound(ui_->Gauge1->minimum(), percent, ui_->Gauge1->maximum()));
}

int TFormMensag::Progress() const {
    return ui_->Gauge1->value();
}

void TFormMensag::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // a show, not a return of focus, is what counts as this window's activation
    if (!event->spontaneous())
        FormActivate();
}

void TFormMensag::FormActivate() {
    move(373, 42);
    raise();
}

} // namespace zora
