#include "dialogs/tformnumero.h"

#include "ui_tformnumero.h"

#include <QTimer>

namespace zora {

// Keeps the announced record count in a label and runs a 400 ms timer from construction, passing
// each timeout on as the TimernumeroTimer signal.
TFormnumero::TFormnumero(QWidget* parent) : Form(parent), Timernumero_(new QTimer(this)) {
    Timernumero_->setObjectName(QStringLiteral("Timernumero"));
    Timernumero_->setInterval(kTimerPeriodMs);
    connect(Timernumero_, &QTimer::timeout, this, &TFormnumero::TimernumeroTimer);
    Timernumero_->start();
}

void TFormnumero::SetCountText(const QString& text) {
    ui->Label1->setText(text);
}

QString TFormnumero::CountText() const {
    return ui->Label1->text();
}

} // namespace zora
