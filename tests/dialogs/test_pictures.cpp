/*
 * Checks the JPEG decoding helpers against pictures built into the Qt resources. Each committed
 * picture must decode to its known size with an empty error and a navy corner. Damaged, truncated,
 * foreign or tampered bytes must give a null image and a non-empty error. LoadPicture is checked
 * by resource path and must refuse both a missing file and a PNG. The tampered case is built by
 * patching the frame size in the main picture's header.
 */
#include "resources/pictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QtTest>

using namespace zora;

namespace {

QByteArray resourceBytes(const QString& path) {
    QFile file(path);
    // An unreadable path gives an empty array, which the callers treat as a missing picture.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The committed main picture with the frame size in its header replaced.
QByteArray withFrameSize(int width, int height) {
    QByteArray data = resourceBytes(kMainPicture);
    // The loop looks for the first JPEG start-of-frame marker (0xFF then 0xC0 baseline or 0xC2
    // progressive); i + 8 < size keeps all four writes in range.
    for (qsizetype i = 0; i + 8 < data.size(); ++i) {
        const auto marker = uchar(data[i + 1]);
        if (uchar(data[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            // Height and then width follow the marker's length and precision bytes as big-endian
            // pairs; for 20000 (0x4E20) they are written as 0x4E and then 0x20.
            data[i + 5] = char(height >> 8);
            data[i + 6] = char(height & 0xFF);
            data[i + 7] = char(width >> 8);
            data[i + 8] = char(width & 0xFF);
            return data;
        }
    }
    // With no frame marker found the result is empty, so the "absurd frame size" row would only
    // test empty input.
    return {};
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    void decodesCommittedPictures_data();
    void decodesCommittedPictures();
    void refusesDamagedData_data();
    void refusesDamagedData();
    void loadPictureUsesOnlyTheJpegDecoder_data();
    void loadPictureUsesOnlyTheJpegDecoder();
};

void TestPictures::decodesCommittedPictures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("main window") << kMainPicture << QSize(798, 510);
    QTest::newRow("about box, odd width") << kAboutPicture << QSize(497, 401);
}

void TestPictures::decodesCommittedPictures() {
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QByteArray data = resourceBytes(path);
    QVERIFY2(!data.isEmpty(), "picture missing from the resources");

    // Presetting the error to "stale" proves that a successful decode clears it.
    QString error = QStringLiteral("stale");
    const QImage image = DecodePicture(data, &error);
    QCOMPARE(image.size(), size);
    QCOMPARE(error, QString());

    // the pictures open on the navy the drawing tool starts its gradient with, #0b2545: a
    // swapped channel order would show it brown, a wrong decoding anything else
    const QColor corner = image.pixelColor(3, 3);
    const QColor drawn(0x0b, 0x25, 0x45);
    // worst is the largest single-channel difference; a tolerance of 12 allows for lossy
    // compression.
    const int worst = qMax(qAbs(corner.red() - drawn.red()),
                           qMax(qAbs(corner.green() - drawn.green()), qAbs(corner.blue() - drawn.blue())));
    QVERIFY2(worst <= 12, qPrintable(corner.name()));
}

void TestPictures::refusesDamagedData_data() {
    QTest::addColumn<QByteArray>("data");
    const QByteArray picture = resourceBytes(kMainPicture);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a picture") << QByteArray("Dados transferidos com sucesso !");
    QTest::newRow("a PNG glyph") << resourceBytes(QStringLiteral(":/pictures/ok.png"));
    QTest::newRow("cut in the header") << picture.left(120);
    // Appending the end marker FF D9 to a cut header checks that the decoder does not accept data
    // just because it ends correctly.
    QTest::newRow("cut in the header, end marker kept") << picture.left(120) + "\xFF\xD9";
    QTest::newRow("cut in the scan") << picture.left(picture.size() / 2);
    QTest::newRow("end marker missing") << picture.left(picture.size() - 2);
    QTest::newRow("absurd frame size") << withFrameSize(20000, 20000);
}

void TestPictures::refusesDamagedData() {
    QFETCH(QByteArray, data);
    QString error;
    const QImage image = DecodePicture(data, &error);
    QVERIFY(image.isNull());
    QVERIFY(!error.isEmpty());
    // no error text asked for: still refused, no crash
    QVERIFY(DecodePicture(data).isNull());
}

void TestPictures::loadPictureUsesOnlyTheJpegDecoder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("about picture") << kAboutPicture << QSize(497, 401);
    QTest::newRow("missing resource") << QStringLiteral(":/pictures/nenhuma.jpg") << QSize();
    QTest::newRow("PNG is not decoded here") << QStringLiteral(":/pictures/help.png") << QSize();
}

void TestPictures::loadPictureUsesOnlyTheJpegDecoder() {
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QString error;
    const QPixmap pixmap = LoadPicture(path, &error);
    // An invalid QSize marks the rows where loading must fail.
    if (size.isValid()) {
        QCOMPARE(pixmap.size(), size);
        QCOMPARE(error, QString());
    } else {
        QVERIFY(pixmap.isNull());
        QVERIFY(!error.isEmpty());
    }
}

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
