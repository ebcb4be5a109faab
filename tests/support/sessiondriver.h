#pragma once
// Brings a session controller to a wanted point through its own operations, as the windows
// and the time-out tick would, instead of writing its values.

#include "session/sessioncontroller.h"

namespace zora::test {

// The session state as the protocol numbers it.
inline int stateOf(const SessionController& c) {
    return int(c.values().state);
}

// Runs the time-out tick until one more tick reaches the limit; a limit already passed stays passed.
inline void tickToLastSecond(SessionController& c) {
    while (c.values().tickCounter < c.values().tickLimit - 1)
        c.TimertoutTimer();
}

// Lets `ticks` seconds pass on the armed wait without its time-out, then leaves `limit` as the limit.
inline void passSeconds(SessionController& c, int ticks, int limit) {
    c.ExtendWait(c.values().tickCounter + ticks + 1);
    for (int i = 0; i < ticks; ++i)
        c.TimertoutTimer();
    c.ExtendWait(limit);
}

// Arms the wait for the answer numbered `state` with the sender the program uses for it.
inline void armWait(SessionController& c, int state) {
    switch (SessionState(state)) {
    case SessionState::Identify:
        c.RequestIdentification();
        break;
    case SessionState::Password:
        c.SendPassword("1234");
        break;
    case SessionState::Erase:
        c.SendEraseMemory();
        break;
    case SessionState::SetClock:
        c.SendSetClock();
        break;
    case SessionState::ReadClock:
        c.SendReadClock();
        break;
    case SessionState::NewPassword:
        c.SendNewPassword("4321");
        break;
    case SessionState::RecordTotal:
        c.RequestDownload();
        break;
    case SessionState::OperatorName:
        c.SendOperatorName("Ana             ");
        break;
    case SessionState::ToggleDisplay:
        c.SendToggleDisplay();
        break;
    case SessionState::None:
    case SessionState::RecordTransfer:
        Q_ASSERT_X(false, "armWait", "armed by the program itself, not by a sender");
        break;
    }
}

} // namespace zora::test
