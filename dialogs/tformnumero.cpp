#include "dialogs/tformnumero.h"

#include "ui_tformnumero.h"

#include <QTimer>

namespace zora {

TFormnumero::TFormnumero(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormnumero>()), Timernumero_(new QTimer(this)) {
    ui_->setupUi(this);
    Timernumero_->setObjectName(QStringLiteral("Timernumero"));
    Timernumero_->setInterval(kTimerPeriodMs);
    connect(Timernumero_, &QTimer::timeout, this, &TFormnumero::TimernumeroTimer);
    Timernumero_->start();
}

TFormnumero::~TFormnumero() = default;

void TFormnumero::SetCountText(const QString& text) {
    ui_->Label1->setText(text);
}

QString TFormnumero::CountText() const {
    return ui_->Label1->text();
}

} // namespace zora
