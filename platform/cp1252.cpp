/*
 * Converts between QString and Windows-1252 bytes. decode maps each byte to one character, using
 * the table for 0x80..0x9F and the byte's own value elsewhere. encode and fromLiteral use byteFor,
 * the reverse lookup: encode stops at the first character without a byte, while fromLiteral
 * asserts. unencodableMessage names that character for the operator.
 */
#include "cp1252.h"

#include <array>
#include <cassert>

namespace zora::cp1252 {
namespace {

// 0x80..0x9F; the five bytes Windows leaves undefined map to the C1 controls of the same
// value, as the system's own conversion does, so every byte round-trips.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Characters below 0x80 and from 0xA0 to 0xFF are their own byte. Others are searched in the
// table, so U+20AC gives 0x80, and anything not found, surrogates included, gives -1.
int byteFor(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

} // namespace

QString decode(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b)));
    }
    return out;
}

Encoded encode(const QString& text) {
    Encoded e;
    e.bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = byteFor(text.at(i).unicode());
        if (b < 0) {
            // A refused text yields no partial bytes; only badIndex says where encoding stopped.
            e.bytes.clear();
            e.badIndex = i;
            return e;
        }
        e.bytes.append(static_cast<char>(b));
    }
    return e;
}

QByteArray fromLiteral(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int b = byteFor(c.unicode());
        assert(b >= 0 && "literal outside Windows-1252");
        out.append(static_cast<char>(b < 0 ? '?' : b));
    }
    return out;
}

QString unencodableMessage(const QString& text, qsizetype badIndex) {
    QString shown = text.mid(badIndex, 1);
    // A character outside the basic plane is stored as a surrogate pair, so both halves are shown
    // to name the whole character.
    if (badIndex + 1 < text.size() && text.at(badIndex).isHighSurrogate())
        shown = text.mid(badIndex, 2);
    return QStringLiteral("O caractere \"%1\" não pode ser enviado ao etilômetro. "
                          "Use apenas letras, números e sinais comuns.")
        .arg(shown);
}

} // namespace zora::cp1252
