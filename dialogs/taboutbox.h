#pragma once
// The about box: the program's picture and an OK button. Main thread only.

#include "platform/gui/form.h"

namespace Ui {
class TAboutBox;
}

namespace zora {

class TAboutBox : public Form<Ui::TAboutBox> {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // false when the picture could not be decoded (the box then shows no picture)
    bool HasPicture() const;

private:
    void FormActivate() override;
};

} // namespace zora
