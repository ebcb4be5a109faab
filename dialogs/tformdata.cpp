#include "tformdata.h"

#include "maskedtext.h"
#include "ui_tformdata.h"

#include <QKeyEvent>

namespace zora {
namespace {
// the toolkit's own wording for a masked entry left half typed
const QString kInvalidInput = QStringLiteral("Invalid input value.  Use escape key to abandon changes");
} // namespace

TFormData::TFormData(const Seams& seams, QWidget* parent) : Form(parent), seams_(seams) {
    ui->MaskEdit1->installEventFilter(this);
    connect(ui->OkButton, &QPushButton::clicked, this, &TFormData::OkClick);
}

QString TFormData::DateText() const {
    return MaskedText(ui->MaskEdit1);
}

void TFormData::FormActivate() {
    move(20, 49);
    ui->MaskEdit1->setFocus();
}

bool TFormData::PartlyTyped() const {
    return !MaskUntouched(ui->MaskEdit1) && !ui->MaskEdit1->hasAcceptableInput();
}

void TFormData::RefuseEntry() {
    // the focus leaving for the OK button and the click itself are one attempt: one message
    const QDateTime now = seams_.Now();
    // a clock set back counts as a new attempt too
    if (!refusedAt_.isValid() || qAbs(refusedAt_.msecsTo(now)) > 1000)
        seams_.ShowMessage(kInvalidInput);
    refusedAt_ = now;
    ui->MaskEdit1->setFocus();
}

bool TFormData::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->MaskEdit1) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!refusedAt_.isValid())
                textOnEntry_ = ui->MaskEdit1->text();
            break;
        case QEvent::FocusOut:
            if (isVisible() && PartlyTyped())
                RefuseEntry();
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                ui->MaskEdit1->setText(textOnEntry_);
                refusedAt_ = QDateTime();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormData::OkClick() {
    if (MaskUntouched(ui->MaskEdit1)) {
        ui->MaskEdit1->setFocus();
        return;
    }
    if (PartlyTyped()) {
        RefuseEntry();
        return;
    }
    refusedAt_ = QDateTime();
    accept();
}

void TFormData::reject() {}

} // namespace zora
