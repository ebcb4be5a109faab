#pragma once
// The record-count window: never shown to the operator. Its label holds the number of records
// the instrument announced, and its timer paces the start of the record transfer; the session
// controller holds that logic and listens to TimernumeroTimer. Main thread only.

#include "platform/gui/form.h"

class QTimer;

namespace Ui {
class TFormnumero;
}

namespace zora {

class TFormnumero : public Form<Ui::TFormnumero> {
    Q_OBJECT
public:
    static constexpr int kTimerPeriodMs = 400;

    // the timer runs from construction to destruction
    explicit TFormnumero(QWidget* parent = nullptr);

    void SetCountText(const QString& text);
    QString CountText() const;

signals:
    // every 400 ms
    void TimernumeroTimer();

private:
    QTimer* Timernumero_;
};

} // namespace zora
