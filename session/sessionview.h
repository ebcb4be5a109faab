#pragma once
// What the session controller asks of the windows. The program implements it over its
// windows; tests record the calls. Main thread only.

#include <QString>

namespace zora {

struct IdentificationView;

class ISessionView {
public:
    virtual ~ISessionView() = default;

    // progress window of a download
    virtual void ShowProgressWindow() = 0;
    virtual void CloseProgressWindow() = 0;
    virtual void SetProgress(int percent) = 0;

    virtual void CloseIdentificationWindow() = 0;
    virtual void ClosePasswordWindow() = 0;
    virtual void ShowIdentification(const IdentificationView& labels) = 0;

    // clock window: the instrument's clock as it answered, and the PC's
    virtual void ShowDeviceClock(const QString& device, const QString& pc) = 0;

    // shows and hides the record-count window with its label
    virtual void ShowRecordCount(const QString& countText) = 0;

    // the message window for ms milliseconds, blocking; and its forced close
    virtual void TimedMessage(const QString& text, int ms) = 0;
    virtual void CloseMessageWindow() = 0;
    virtual void RepaintMainWindow() = 0;

    // the operator-name window after a confirmed write: empty its entry and close it
    virtual void OperatorNameWritten() = 0;

    // the date window's text as the operator typed it (dd/mm/yyyy)
    virtual QString TodayDateText() const = 0;
};

} // namespace zora
