#pragma once
// The program-wide values of a communication with the instrument. Main thread only. The
// session controller owns them and is the only code that changes them; everybody else reads
// them through its const view.

#include <QByteArray>

namespace zora {

// Which answer is awaited. The numbers are the instrument protocol's own names for the
// answers and are kept as the values. No other value is ever set.
enum class SessionState : int {
    None = 0, // nothing awaited yet in this run
    Identify = 1,
    Password = 2, // also the resting value after the identification and the record total
    Erase = 4,
    SetClock = 5,
    ReadClock = 6,
    NewPassword = 7,
    RecordTotal = 16,
    RecordTransfer = 17,
    OperatorName = 27,
    ToggleDisplay = 31,
};

struct SessionValues {
    SessionState state = SessionState::None;
    int tickCounter = 0; // one-second ticks since the last reset
    int tickLimit = 0;   // the time-out fires when the counter equals it
    QByteArray reply;    // the answer collected for the pending operation
    bool continueFlag = false;
    bool passwordAccepted = false;
    int recordTotal = 0;
    QByteArray recordTotalText;
    int recordsReceived = 0;
    QByteArray operatorNameBuffer; // the padded name while it is being written
};

} // namespace zora
