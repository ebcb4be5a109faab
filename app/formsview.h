#pragma once
// The session controller's view of the windows.

#include "session/sessionview.h"

namespace zora {

struct WindowSet;

class FormsView final : public ISessionView {
public:
    // The windows are made after the controller that holds this view; they are there before
    // it asks anything of them.
    explicit FormsView(const WindowSet& windows) : w_(windows) {}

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

private:
    const WindowSet& w_;
};

} // namespace zora
