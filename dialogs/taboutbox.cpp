#include "dialogs/taboutbox.h"

#include "dialogs/formplacement.h"
#include "resources/jpegimage.h"
#include "ui_taboutbox.h"

#include <QShowEvent>

namespace zora {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>()) {
    ui_->setupUi(this);
    setWindowFlags(kNoBorderIcons);
    QString error;
    const QPixmap picture = LoadPicture(kAboutPicture, &error);
    if (picture.isNull())
        qWarning("about picture: %s", qPrintable(error));
    ui_->Image1->setPixmap(picture);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox() = default;

bool TAboutBox::HasPicture() const {
    return !ui_->Image1->pixmap().isNull();
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        CentreOnScreen(this);
}

} // namespace zora
