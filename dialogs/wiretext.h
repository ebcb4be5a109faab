#pragma once
// What the operator typed, as the bytes sent to the instrument.

#include <QByteArray>
#include <QString>

#include <optional>

namespace zora {

class IMessageBox;

// Windows-1252 bytes of the text; a character without a byte is refused with a message
// naming it (never sent as "?").
std::optional<QByteArray> EncodeForInstrument(const QString& text, IMessageBox& messageBox);

} // namespace zora
