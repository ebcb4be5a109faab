#pragma once
// The pictures compiled into the program, decoded by the toolkit's own JPEG reader.

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace zora {

inline const QString kMainPicture = QStringLiteral(":/pictures/principal.jpg"); // 798 x 510
inline const QString kAboutPicture = QStringLiteral(":/pictures/sobre.jpg");    // 497 x 401

// Decodes a whole JPEG file held in memory. On damaged, truncated or unsupported data (other
// formats included) returns a null image and, when error is given, says why. Any thread.
QImage DecodePicture(const QByteArray& data, QString* error = nullptr);

// Reads a JPEG file or resource and decodes it with DecodePicture; a null pixmap when it cannot
// be read or decoded (with the reason in error). GUI thread only (QPixmap).
QPixmap LoadPicture(const QString& resourcePath, QString* error = nullptr);

} // namespace zora
