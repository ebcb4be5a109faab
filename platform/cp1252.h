#pragma once
// Windows-1252 at the edges: texts on the wire and in the report are single bytes in this
// code page; everything inside the windows is QString. Convert only where they meet.

#include <QByteArray>
#include <QString>

namespace zora::cp1252 {

QString decode(const QByteArray& bytes);

struct Encoded {
    QByteArray bytes;
    qsizetype badIndex = -1; // index in the source text of the first character that has no byte
    bool ok() const { return badIndex < 0; }
};

Encoded encode(const QString& text);

// For the program's own literals, which are all encodable; unencodable characters abort in
// debug builds and become '?' otherwise.
QByteArray fromLiteral(const QString& text);

// "O caractere "X" não pode ser enviado ao etilômetro." for the first bad character.
QString unencodableMessage(const QString& text, qsizetype badIndex);

} // namespace zora::cp1252
