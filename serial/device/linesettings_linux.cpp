/*
 * Maps line settings onto termios and back. A table pairs each supported baud rate with its Bnnn
 * constant for lookups in both directions. MakeRaw clears all input, output and local processing,
 * and ApplyLineSettings starts from it, clearing and rewriting size, parity, stop bits and flow
 * bits while leaving the other bits as they were. ReadLineSettings reverses the size, parity and
 * stop-bit mapping over a caller's base, and keeps the base speed when the constant is not in the
 * table.
 */
#include "serial/device/linesettings_linux.h"

namespace zora::serialdev {

namespace {

struct SpeedEntry {
    std::uint32_t baud;
    speed_t code;
};
// Both lookups scan this table in order; a rate it lacks, such as 14400, makes SpeedCode return
// false and leave code unchanged.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

} // namespace

bool SpeedCode(std::uint32_t baud, speed_t& code) {
    for (const auto& e : kSpeeds) {
        if (e.baud == baud) {
            code = e.code;
            return true;
        }
    }
    return false;
}

std::uint32_t SpeedBaud(speed_t code) {
    for (const auto& e : kSpeeds) {
        if (e.code == code)
            return e.baud;
    }
    // 0 tells ReadLineSettings to keep the base rate.
    return 0;
}

void MakeRaw(termios& t) {
    // INPCK and IGNPAR are cleared here, so parity checking stays off unless ApplyLineSettings
    // sets INPCK again for kFlagParity.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                           INPCK | IGNPAR);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL stops the modem lines from gating the port; CREAD enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    // VMIN 1: an empty non-blocking read is EAGAIN, and a read of 0 means the device is gone
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool ValidLineSettings(const LineSettings& s) {
    return s.baudRate != 0 && s.byteSize >= 5 && s.byteSize <= 8 && s.parity <= 4 && s.stopBits <= 2;
}

void ApplyLineSettings(const LineSettings& s, termios& t) {
    MakeRaw(t);
    // Every bit the steps below may set is cleared first, so settings applied twice leave no stale
    // parity or flow bits; HUPCL stays off, so closing does not drop the modem lines.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // byteSize 7 picks sizes[2], CS7; a size outside 5 to 8 falls back to CS8.
    if (s.byteSize >= 5 && s.byteSize <= 8)
        t.c_cflag |= sizes[s.byteSize - 5];
    else
        t.c_cflag |= CS8;
    switch (s.parity) {
    case 1:
        t.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        t.c_cflag |= PARENB;
        break;
    case 3:
        // Under CMSPAR, PARODD sends a mark (1) parity bit and its absence a space (0) bit.
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // One and a half (1) and two (2) stop bits both set CSTOPB.
    if (s.stopBits != 0)
        t.c_cflag |= CSTOPB;
    if (s.flags & kFlagParity)
        t.c_iflag |= INPCK;
    // RTS handshake is the value 0x2000 of the two-bit RTS field, not any bit set in it; it and
    // CTS output flow both map to the single CRTSCTS bit.
    if ((s.flags & kFlagOutxCtsFlow) || (s.flags & kFlagRtsControlMask) == kFlagRtsHandshake)
        t.c_cflag |= CRTSCTS;
    if (s.flags & kFlagOutX)
        t.c_iflag |= IXON;
    if (s.flags & kFlagInX)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(s.xonChar);
    t.c_cc[VSTOP] = cc_t(s.xoffChar);
}

LineSettings ReadLineSettings(const termios& t, LineSettings base) {
    LineSettings settings = base;
    if (const std::uint32_t baud = SpeedBaud(::cfgetospeed(&t)))
        settings.baudRate = baud;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        settings.byteSize = 5;
        break;
    case CS6:
        settings.byteSize = 6;
        break;
    case CS7:
        settings.byteSize = 7;
        break;
    default:
        settings.byteSize = 8;
        break;
    }
    // Mark and space are told apart by PARODD under CMSPAR, the reverse of ApplyLineSettings.
    if (!(t.c_cflag & PARENB))
        settings.parity = 0;
    else if (t.c_cflag & CMSPAR)
        settings.parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        settings.parity = (t.c_cflag & PARODD) ? 1 : 2;
    settings.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    return settings;
}

} // namespace zora::serialdev
