#pragma once
// The identification window: model, serial number and versions of the instrument.
// It can be left forward only once the identification has arrived.

#include "dialogs/sessionform.h"
#include "platform/seams.h"

namespace Ui {
class TFormDados1;
}

namespace zora {

struct IdentificationView;

class TFormDados1 : public SessionForm<Ui::TFormDados1> {
    Q_OBJECT

public:
    TFormDados1(ISessionCommands& session, const Seams& seams, QWidget* parent = nullptr);

    void ShowIdentificationLabels(const IdentificationView& labels);
    QStringList LabelTexts() const; // model, serial, software, hardware

    void CancelClick();
    void AdvanceClick(); // "Avançar"

protected:
    void reject() override;

private:
    void FormActivate() override;

    const Seams seams_;
};

} // namespace zora
