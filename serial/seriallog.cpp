/*
 * Turns each report of the serial component into one log line and picks its severity from the
 * noise level; the system's text for the code is added only when the code is non-zero and the
 * place holds an error number.
 */
#include "serial/seriallog.h"

#include "serial/device/serialdevice.h"

namespace zora {

Q_LOGGING_CATEGORY(lcSerial, "zora.serial", QtInfoMsg)

namespace {

// Places whose code is a count or a wait's result, not the platform's error number.
bool CodeIsErrorNumber(std::uint32_t place) {
    return place != 100 && place != 9701 && (place < 9911 || place > 9913);
}

} // namespace

void LogSerialReport(const QString& portName, std::uint32_t place, std::uint32_t code, const QString& msg,
                     std::uint8_t noise) {
    QString line = QStringLiteral("%1 %2 [code %3").arg(place).arg(msg).arg(code);
    if (code != 0 && CodeIsErrorNumber(place))
        line += QStringLiteral(": ") + QString::fromStdString(serialdev::ErrorText(code));
    line += QStringLiteral("; noise %1; port %2]").arg(noise).arg(portName);
    // Noise 0 is logged as critical and 1 as a warning; any higher value, not only 2, is logged as
    // information.
    if (noise == 0)
        qCCritical(lcSerial).noquote() << line;
    else if (noise == 1)
        qCWarning(lcSerial).noquote() << line;
    else
        qCInfo(lcSerial).noquote() << line;
}

} // namespace zora
