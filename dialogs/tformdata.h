#pragma once
// Today's date, asked at every start of a communication; it heads the test report. The
// window cannot be left without a whole date: no cancel button, no close box.

#include <QDialog>
#include <QElapsedTimer>

#include <memory>

namespace Ui {
class TFormData;
}

namespace zora {

class TFormData : public QDialog {
    Q_OBJECT

public:
    explicit TFormData(QWidget* parent = nullptr);
    ~TFormData() override;

    // The entry as typed, every place of the mask kept: "dd/mm/yyyy", "  /  /    " untouched.
    QString DateText() const;

    void FormActivate();
    void BitBtn1Click(); // OK

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    bool PartlyTyped() const;
    void RefuseEntry();

    std::unique_ptr<Ui::TFormData> ui;
    QString textOnEntry_;     // what Esc goes back to
    QElapsedTimer refusedAt_; // the last refusal of a half-typed date, while it stands
};

} // namespace zora
