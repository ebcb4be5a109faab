#pragma once
// The identification window: model, serial number and versions of the instrument.
// It can be left forward only once the identification has arrived.

#include "dialogs/sessionform.h"

namespace Ui {
class TFormDados1;
}

namespace zora {

struct IdentificationView;

class TFormDados1 : public SessionForm<TFormDados1, Ui::TFormDados1> {
    Q_OBJECT

public:
    explicit TFormDados1(SessionController& session, QWidget* parent = nullptr);

    void ShowIdentificationLabels(const IdentificationView& labels);
    QStringList LabelTexts() const; // model, serial, software, hardware

public slots:
    void BitBtn1Click(); // "Cancelar"
    void BitBtn2Click(); // "Avançar"

protected:
    void reject() override;

private:
    void FormActivate() override;
};

} // namespace zora
