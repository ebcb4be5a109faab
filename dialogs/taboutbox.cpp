/*
 * Builds the about box once, with a caption-only title bar, the picture loaded at construction and
 * OK accepting; it is centred on each activation.
 */
#include "dialogs/taboutbox.h"

#include "dialogs/formplacement.h"
#include "resources/pictures.h"
#include "ui_taboutbox.h"

namespace zora {

TAboutBox::TAboutBox(QWidget* parent) : Form(parent) {
    setWindowFlags(kNoBorderIcons);
    QString error;
    const QPixmap picture = LoadPicture(kAboutPicture, &error);
    // A failed load is only logged; the null pixmap is still set, and HasPicture reports that.
    if (picture.isNull())
        qWarning("about picture: %s", qPrintable(error));
    ui->Image1->setPixmap(picture);
    connect(ui->OkButton, &QPushButton::clicked, this, &QDialog::accept);
}

bool TAboutBox::HasPicture() const {
    return !ui->Image1->pixmap().isNull();
}

void TAboutBox::FormActivate() {
    CentreOnScreen(this);
}

} // namespace zora
