#pragma once
// Today's date, asked at every start of a communication; it heads the test report. The
// window cannot be left without a whole date: no cancel button, no close box.

#include "platform/gui/form.h"
#include "platform/seams.h"

#include <QDateTime>

namespace Ui {
class TFormData;
}

namespace zora {

class TFormData : public Form<Ui::TFormData> {
    Q_OBJECT

public:
    // The message box tells a half-typed date; the clock tells one attempt from the next.
    explicit TFormData(const Seams& seams, QWidget* parent = nullptr);

    // The entry as typed, every place of the mask kept: "dd/mm/yyyy", "  /  /    " untouched.
    QString DateText() const;

    void OkClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void FormActivate() override;

    bool PartlyTyped() const;
    void RefuseEntry();

    const Seams seams_;
    QString textOnEntry_; // what Esc goes back to
    QDateTime refusedAt_; // the last refusal of a half-typed date, while it stands (the clock seam)
};

} // namespace zora
