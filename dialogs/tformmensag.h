#pragma once
// The progress window of a memory download: a borderless strip kept above the other windows,
// shown without waiting and without taking the focus. Main thread only.

#include "platform/gui/form.h"

namespace Ui {
class TFormMensag;
}

namespace zora {

class TFormMensag : public Form<Ui::TFormMensag> {
    Q_OBJECT
public:
    explicit TFormMensag(QWidget* parent = nullptr);

    // percent of the download, 0 to 100; values outside are clamped
    void SetProgress(int percent);
    int Progress() const;

private:
    // a show, not a return of focus, is what counts as this window's activation
    void FormActivate() override;
};

} // namespace zora
