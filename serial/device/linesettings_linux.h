#pragma once
// How the device's line settings map onto a terminal's termios, both ways. Pure functions,
// so that the mapping of size, parity, stop bits and flow control is tested as a table.

#include "serial/device/serialdevice.h"

#include <termios.h>

#include <cstdint>

namespace zora::serialdev {

// A raw 8-bit line: no echo, no line editing, no translation; reads of at least one byte.
void MakeRaw(termios& t);

// Whether the settings can be given to a terminal at all (size 5 to 8, known parity and
// stop bits, a speed).
bool ValidLineSettings(const LineSettings& s);

// Writes size, parity, stop bits and flow control of s into t (raw, other bits kept). The
// speed is not touched: see SpeedCode.
void ApplyLineSettings(const LineSettings& s, termios& t);

// Size, parity and stop bits as t holds them, over `base` for everything termios does not
// keep. One and a half stop bits read back as two: a terminal knows only one or two.
LineSettings ReadLineSettings(const termios& t, LineSettings base);

// The Bnnn constant of a rate; false when it has none (the kernel's termios2 then sets it).
bool SpeedCode(std::uint32_t baud, speed_t& code);
// The rate of a Bnnn constant; 0 when unknown.
std::uint32_t SpeedBaud(speed_t code);

// Line speeds without a Bnnn constant (serialspeed_linux.cpp); 0 or the error number.
int SetCustomSpeed(int fd, std::uint32_t baud);

} // namespace zora::serialdev
