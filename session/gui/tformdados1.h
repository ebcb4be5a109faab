#pragma once
// The identification window: model, serial number and versions of the instrument.
// It can be left forward only once the identification has arrived.

#include <QDialog>

#include <memory>

namespace Ui {
class TFormDados1;
}

namespace zora {

class SessionController;
struct IdentificationView;

class TFormDados1 : public QDialog {
    Q_OBJECT

public:
    TFormDados1(SessionController& session, QWidget* parent = nullptr);
    ~TFormDados1() override;

    void ShowIdentificationLabels(const IdentificationView& labels);
    QStringList LabelTexts() const; // model, serial, software, hardware

    void FormActivate();
    void BitBtn1Click(); // "Cancelar"
    void BitBtn2Click(); // "Avançar"

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    std::unique_ptr<Ui::TFormDados1> ui;
    SessionController& session_;
};

} // namespace zora
