#pragma once
// The program-wide values of a communication with the instrument. Main thread only.

#include <QByteArray>

namespace zora {

// Which answer is awaited. No other value is ever set.
enum SessionState : int {
    StateIdentify = 1,
    StatePassword = 2, // also the resting value after the identification and the record total
    StateErase = 4,
    StateSetClock = 5,
    StateReadClock = 6,
    StateNewPassword = 7,
    StateRecordTotal = 16,
    StateRecordTransfer = 17,
    StateOperatorName = 27,
    StateToggleDisplay = 31,
};

struct SessionValues {
    int state = 0;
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
