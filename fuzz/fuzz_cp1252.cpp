// The Windows-1252 codec: every byte comes back from its character, and a text is either
// encoded whole or refused at its first character without a byte.
#include "fuzz/input.h"
#include "platform/cp1252.h"

using namespace zora;
using zora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const QByteArray bytes = in.rest();

    const QString text = cp1252::decode(bytes);
    check(text.size() == bytes.size(), "one character per byte");
    const cp1252::Encoded back = cp1252::encode(text);
    check(back.ok() && back.bytes == bytes, "bytes round-trip");

    // the same bytes read as UTF-16 code units: any text at all
    QString any;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        any.append(QChar(char16_t(quint8(bytes.at(i)) | quint8(bytes.at(i + 1)) << 8)));
    const cp1252::Encoded e = cp1252::encode(any);
    if (e.ok()) {
        check(e.bytes.size() == any.size() && cp1252::decode(e.bytes) == any, "text round-trips");
    } else {
        check(e.badIndex >= 0 && e.badIndex < any.size(), "the bad character is in the text");
        check(cp1252::encode(any.left(e.badIndex)).ok(), "the bad character is the first one");
        check(!cp1252::encode(any.mid(e.badIndex, 1)).ok(), "the bad character has no byte");
        check(!cp1252::unencodableMessage(any, e.badIndex).isEmpty(), "the message names it");
    }
    return 0;
}
