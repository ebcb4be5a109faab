#pragma once
// The serial link's lines in the program's log (platform/logfile.h): category zora.serial.

#include <QLoggingCategory>
#include <QString>

#include <cstdint>

namespace zora {

Q_DECLARE_LOGGING_CATEGORY(lcSerial)

// One report of the serial component (OnProcessError) as one line: its place as the code, its
// text, the platform's code with the system's words for it, the noise level and the port.
// Errors (noise 0) are logged as errors, warnings as warnings, messages as information.
void LogSerialReport(const QString& portName, std::uint32_t place, std::uint32_t code, const QString& msg,
                     std::uint8_t noise);

} // namespace zora
