#pragma once
// The session controller's view of the windows, over the program-wide window references.

#include "session/sessionview.h"

namespace zora {

class FormsView final : public ISessionView {
public:
    void ShowProgressWindow() override;
    void CloseProgressWindow() override;
    void SetProgress(int percent) override;
    void CloseIdentificationWindow() override;
    void ClosePasswordWindow() override;
    void ShowIdentification(const IdentificationView& labels) override;
    void ShowDeviceClock(const QString& device, const QString& pc) override;
    void ShowRecordCount(const QString& countText) override;
    void TimedMessage(const QString& text, int ms) override;
    void CloseMessageWindow() override;
    void RepaintMainWindow() override;
    void OperatorNameWritten() override;
    QString TodayDateText() const override;
};

} // namespace zora
