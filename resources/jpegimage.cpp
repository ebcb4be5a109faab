#include "resources/jpegimage.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace zora {
namespace {

// Far above any picture of ours; refuses headers that would ask for gigabytes.
constexpr JDIMENSION kMaxSide = 16384;

struct ErrorManager {
    jpeg_error_mgr pub; // first member: libjpeg only sees this part
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are damaged data that libjpeg would patch over (grey rows for a truncated file):
// keep the first one so the caller can refuse the picture.
void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->err->num_warnings++ == 0)
        (*cinfo->err->format_message)(cinfo, err->message);
}

void setMessage(ErrorManager* err, const char* text) {
    std::snprintf(err->message, sizeof err->message, "%s", text);
}

// libjpeg leaves this function by longjmp on errors: nothing with a destructor may live in
// its frame, and the image is created and filled through a pointer to the caller's object.
bool decodeInto(const unsigned char* bytes, unsigned long size, QImage* image, ErrorManager* err) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err->pub);
    err->pub.error_exit = onError;
    err->pub.emit_message = onMessage;
    err->message[0] = '\0';

    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, size);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width > kMaxSide || cinfo.output_height > kMaxSide) {
        setMessage(err, "picture too large");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    *image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    if (image->isNull() || cinfo.output_components != 3) {
        setMessage(err, image->isNull() ? "out of memory" : "unsupported colour layout");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image->scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    const bool clean = err->pub.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    return clean;
}

} // namespace

QImage DecodeJpeg(const QByteArray& data, QString* error) {
    QImage image;
    ErrorManager err;
    if (!decodeInto(reinterpret_cast<const unsigned char*>(data.constData()),
                    static_cast<unsigned long>(data.size()), &image, &err)) {
        if (error)
            *error = QString::fromLatin1(err.message);
        return {};
    }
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
    const QImage image = DecodeJpeg(file.readAll(), error);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image);
}

} // namespace zora
