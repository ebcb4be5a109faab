/*
 * Defines the session commands interface's destructor and pads operator names to exactly 16
 * characters.
 */
#include "commands/sessioncommands.h"

namespace zora {

ISessionCommands::~ISessionCommands() = default;

QString PadOperatorName(const QString& name) {
    // Cut first, then pad with blanks: "Ana" gains 13 blanks, and a 20-character name loses its
    // last 4.
    return name.left(16).leftJustified(16, QLatin1Char(' '));
}

} // namespace zora
