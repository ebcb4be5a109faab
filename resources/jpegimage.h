#pragma once
// JPEG pictures decoded with libjpeg itself, so the program does not depend on the
// toolkit's image plugins being installed beside it.

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace zora {

// The pictures compiled into the program.
inline const QString kMainPicture = QStringLiteral(":/pictures/principal.jpg"); // 798 x 510
inline const QString kAboutPicture = QStringLiteral(":/pictures/sobre.jpg");    // 497 x 401

// Decodes a whole JPEG file held in memory into an RGB image. On damaged, truncated or
// unsupported data returns a null image and, when error is given, says why. Any thread.
QImage DecodeJpeg(const QByteArray& data, QString* error = nullptr);

// Reads a JPEG file or resource and decodes it with DecodeJpeg; a null pixmap when it cannot
// be read or decoded (with the reason in error). GUI thread only (QPixmap).
QPixmap LoadPicture(const QString& resourcePath, QString* error = nullptr);

} // namespace zora
