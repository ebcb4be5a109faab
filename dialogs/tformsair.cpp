#include "dialogs/tformsair.h"

#include "dialogs/formplacement.h"
#include "ui_tformsair.h"

#include <QShowEvent>

namespace zora {

TFormsair::TFormsair(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormsair>()) {
    ui_->setupUi(this);
    setWindowFlags(kNoBorderIcons);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TFormsair::~TFormsair() = default;

void TFormsair::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        CentreOnScreen(this);
        // "&Não" is the safe answer: Enter at once must not end the program
        ui_->BitBtn2->setFocus();
    }
}

} // namespace zora
