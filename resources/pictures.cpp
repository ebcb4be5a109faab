#include "resources/pictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace zora {
namespace {

// Far above any picture of ours; refuses headers that would ask for gigabytes.
constexpr int kMaxSide = 16384;

QImage refuse(QString* error, const QString& why) {
    if (error)
        *error = why;
    return {};
}

} // namespace

QImage DecodePicture(const QByteArray& data, QString* error) {
    // the reader patches a cut file with grey rows and calls it a success: a whole JPEG ends
    // with its end marker
    if (!data.endsWith("\xFF\xD9"))
        return refuse(error, QStringLiteral("not a whole JPEG picture (no end marker)"));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoDetectImageFormat(false); // a JPEG or nothing
    const QSize size = reader.size();
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        return refuse(error, QStringLiteral("picture too large"));
    QImage image = reader.read();
    if (image.isNull())
        return refuse(error, reader.errorString());
    if (error)
        error->clear();
    return image;
}

QPixmap LoadPicture(const QString& resourcePath, QString* error) {
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    const QImage image = DecodePicture(file.readAll(), error);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image);
}

} // namespace zora
