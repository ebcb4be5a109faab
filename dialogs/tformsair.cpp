#include "dialogs/tformsair.h"

#include "dialogs/formplacement.h"
#include "ui_tformsair.h"

namespace zora {

TFormsair::TFormsair(QWidget* parent) : Form(parent) {
    setWindowFlags(kNoBorderIcons);
    connect(ui->OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->NoButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormsair::FormActivate() {
    CentreOnScreen(this);
    // "&Não" is the safe answer: Enter at once must not end the program
    ui->NoButton->setFocus();
}

} // namespace zora
