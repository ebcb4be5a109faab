/*
 * Turns operator text into Windows-1252 bytes, or shows the codec's message for the first
 * unencodable character and returns nothing.
 */
#include "wiretext.h"

#include "platform/cp1252.h"
#include "platform/seams.h"

namespace zora {

std::optional<QByteArray> EncodeForInstrument(const QString& text, IMessageBox& messageBox) {
    const cp1252::Encoded e = cp1252::encode(text);
    if (!e.ok()) {
        messageBox.ShowMessage(cp1252::unencodableMessage(text, e.badIndex));
        return std::nullopt;
    }
    return e.bytes;
}

} // namespace zora
