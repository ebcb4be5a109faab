// Draws the main window's picture, the about box's picture and the 16 x 16 glyphs of the
// menus and buttons, and writes them into the folder given on the command line.

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace {

const QString kVersion = QStringLiteral("3.0.3");

// ---- writing ------------------------------------------------------------------------------

// JPEG at quality 92 and 96 dots per inch for the pictures, PNG for the glyphs.
bool writePicture(const QImage& image, const QString& path) {
    // JPEG has no alpha channel, so JPEG output is first flattened to 24-bit RGB; PNG glyphs keep
    // their premultiplied alpha. The suffix test is case-sensitive, so only a lower-case ".jpg"
    // selects JPEG.
    const bool jpeg = path.endsWith(QStringLiteral(".jpg"));
    QImage out = jpeg ? image.convertToFormat(QImage::Format_RGB888) : image;
    if (jpeg) {
        // 96 dots per inch is 96 / 0.0254 ≈ 3779.5 dots per metre, rounded to 3780; QImage stores
        // resolution per metre.
        out.setDotsPerMeterX(3780);
        out.setDotsPerMeterY(3780);
    }
    // A quality of -1 lets Qt use its default for PNG, while JPEG gets 92. A failed save is
    // reported on stderr and returned to main, which turns it into exit code 1.
    if (out.save(path, jpeg ? "JPEG" : "PNG", jpeg ? 92 : -1))
        return true;
    std::fprintf(stderr, "mkpictures: cannot write %s\n", qPrintable(path));
    return false;
}

// ---- shared drawing -----------------------------------------------------------------------

QFont font(int pixels, int weight = QFont::Normal) {
    // Every picture and glyph goes through this font. Hinting is switched off so glyph shapes do
    // not snap to the pixel grid differently from one run to the next.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void background(QPainter& p, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0.0, QColor(0x0b, 0x25, 0x45));
    g.setColorAt(0.55, QColor(0x13, 0x40, 0x6b));
    g.setColorAt(1.0, QColor(0x1d, 0x78, 0x74));
    p.fillRect(r, g);

    // The glow is centred at three quarters of the width and 45% of the height, and fades to fully
    // transparent at 45% of the width. This lightens the area behind the gauge in the main
    // picture.
    QRadialGradient glow(r.width() * 0.75, r.height() * 0.45, r.width() * 0.45);
    glow.setColorAt(0.0, QColor(255, 255, 255, 40));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(r, glow);
}

// Airflow lines: a breath drawn as a bundle of soft waves.
void breath(QPainter& p, const QRectF& r, int lines, qreal amplitude) {
    for (int i = 0; i < lines; ++i) {
        // Lines are spread evenly over the middle half of the rectangle, from 25% to 75% of its
        // height. For example, with 9 lines, i = 4 gives 0.25 + 0.5·4/8 = 0.5, the centre. qMax
        // keeps a single line from dividing by zero.
        const qreal y = r.top() + r.height() * (0.25 + 0.5 * i / qMax(1, lines - 1));
        QPainterPath path(QPointF(r.left(), y));
        const qreal phase = i * 0.7;
        // The wave is sampled every 4 px and joined with straight segments.
        for (qreal x = r.left(); x <= r.right(); x += 4) {
            const qreal t = (x - r.left()) / r.width();
            // sin(t·π) is 0 at both ends and 1 in the middle, so every wave starts and ends flat
            // on its baseline. The inner sine gives 2.5 periods across the width, and each line's
            // phase is shifted by 0.7 rad.
            const qreal fade = std::sin(t * M_PI);
            path.lineTo(x, y + amplitude * fade * std::sin(t * 5.0 * M_PI + phase));
        }
        // Alpha cycles through 22, 32 and 42, and width alternates between 1.6 and 2.6 px, so
        // neighbouring lines differ.
        p.setPen(QPen(QColor(255, 255, 255, 22 + 10 * (i % 3)), 1.6 + (i % 2)));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

// A round dial from 0 to 100 with green, amber and red zones and its needle at value.
void gauge(QPainter& p, QPointF c, qreal radius, qreal value) {
    // Qt measures angles counter-clockwise from 3 o'clock. A value v therefore sits at 225 − 2.7·v
    // degrees, so 0 is at 225°, 50 at 90° (straight up) and 100 at −45°.
    const qreal start = 225, span = -270; // degrees, clockwise from lower left to lower right
    p.setPen(Qt::NoPen);
    QRadialGradient face(c, radius);
    face.setColorAt(0.0, QColor(0x1b, 0x2b, 0x3f));
    face.setColorAt(1.0, QColor(0x0a, 0x14, 0x22));
    p.setBrush(face);
    p.drawEllipse(c, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 90), radius * 0.02));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, radius, radius);

    // The zone arcs run on a ring at 82% of the radius, inside the outer rim and just outside the
    // tick marks (62–74%).
    const QRectF arc(c.x() - radius * 0.82, c.y() - radius * 0.82, radius * 1.64, radius * 1.64);
    struct Zone {
        qreal from, to;
        QColor colour;
    };
    const Zone zones[] = {{0, 55, QColor(0x3d, 0xd6, 0x8c)},
                          {55, 80, QColor(0xf5, 0xb7, 0x00)},
                          {80, 100, QColor(0xe6, 0x39, 0x46)}};
    for (const Zone& z : zones) {
        p.setPen(QPen(z.colour, radius * 0.07, Qt::SolidLine, Qt::FlatCap));
        // drawArc takes sixteenths of a degree. For example, the first zone starts at 225·16 =
        // 3600 and spans −270·0.55·16 = −2376, a negative span that runs clockwise.
        p.drawArc(arc, int((start + span * z.from / 100) * 16), int(span * (z.to - z.from) / 100 * 16));
    }
    // A tick every 5 units. Those at 0, 25, 50, 75 and 100 reach further inward and are about
    // twice as thick.
    for (int v = 0; v <= 100; v += 5) {
        const qreal a = (start + span * v / 100) * M_PI / 180;
        const qreal outer = radius * 0.74, inner = radius * (v % 25 == 0 ? 0.62 : 0.68);
        // The sine is negated because image y grows downward, while the angle is measured upward.
        const QPointF dir(std::cos(a), -std::sin(a));
        p.setPen(QPen(QColor(230, 240, 255), v % 25 == 0 ? radius * 0.025 : radius * 0.012));
        p.drawLine(c + dir * inner, c + dir * outer);
    }
    // For the value 22 used by both pictures, the needle points at 225 − 59.4 = 165.6°, just above
    // the left horizontal.
    const qreal a = (start + span * value / 100) * M_PI / 180;
    const QPointF dir(std::cos(a), -std::sin(a));
    p.setPen(QPen(QColor(0xff, 0x6b, 0x35), radius * 0.035, Qt::SolidLine, Qt::RoundCap));
    // The needle starts 12% of the radius behind the centre, and the hub disc drawn next covers
    // the joint.
    p.drawLine(c - dir * radius * 0.12, c + dir * radius * 0.66);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe0, 0xe6, 0xee));
    p.drawEllipse(c, radius * 0.07, radius * 0.07);
}

// The instrument's little display as it looks when ready to take a breath.
void display(QPainter& p, const QRectF& r, const QString& text) {
    p.setPen(QPen(QColor(255, 255, 255, 120), 1.2));
    p.setBrush(QColor(0x0e, 0x3b, 0x2e));
    // Corner radius is 18% of the height, and the text below is sized at half the height, so both
    // scale with the rectangle.
    p.drawRoundedRect(r, r.height() * 0.18, r.height() * 0.18);
    p.setPen(QColor(0x9c, 0xff, 0xc7));
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(int(r.height() * 0.5));
    f.setBold(true);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, text);
}

// ---- the two pictures ---------------------------------------------------------------------

QImage mainPicture() {
    // The canvas is opaque RGB32 and is fully painted by background() before anything else is
    // drawn on top.
    QImage image(798, 510, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = image.rect();
    background(p, r);
    // The breath waves occupy the left part of the picture, with the gauge and display to their
    // right. The display's rectangle (553–703, 322–360) lies inside the gauge's 140 px radius
    // around (628, 235), so it sits over the lower face of the dial.
    breath(p, QRectF(0, 150, 560, 300), 9, 26);
    gauge(p, QPointF(628, 235), 140, 22);
    display(p, QRectF(553, 322, 150, 38), QStringLiteral("SOPRAR >>"));

    p.setPen(QColor(255, 255, 255));
    QFont title = font(118, QFont::Bold);
    // 10 px of extra absolute spacing between letters at 118 px size.
    title.setLetterSpacing(QFont::AbsoluteSpacing, 10);
    p.setFont(title);
    p.drawText(QRectF(44, 70, 440, 140), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZORA"));
    p.setPen(QColor(0xbf, 0xd7, 0xea));
    p.setFont(font(22));
    p.drawText(QRectF(50, 210, 460, 34), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Comunicação com o etilômetro"));
    p.setFont(font(15));
    p.setPen(QColor(0x9f, 0xbf, 0xd8));
    p.drawText(QRectF(50, 246, 460, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Descarga de testes  ·  Relatórios  ·  Ajustes do aparelho"));

    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawLine(QPointF(50, 452), QPointF(748, 452));
    p.setPen(QColor(0xbf, 0xd7, 0xea));
    p.setFont(font(14));
    // The version and the menu hint share one footer rectangle. They are drawn right-aligned and
    // left-aligned respectively, below the divider at y = 452.
    p.drawText(QRectF(50, 460, 698, 26), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("versão ") + kVersion);
    p.drawText(QRectF(50, 460, 698, 26), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Menu Comunicação  ›  Iniciar   (F9)"));
    return image;
}

QImage aboutPicture() {
    QImage image(497, 401, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = image.rect();
    background(p, r);
    breath(p, QRectF(0, 200, 497, 150), 6, 16);

    p.setPen(QColor(255, 255, 255));
    QFont title = font(50, QFont::Bold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(title);
    p.drawText(QRectF(0, 28, 497, 70), Qt::AlignCenter, QStringLiteral("ZORA KORU"));
    p.setPen(QColor(0xbf, 0xd7, 0xea));
    p.setFont(font(17));
    p.drawText(QRectF(0, 96, 497, 28), Qt::AlignCenter, QStringLiteral("Versão ") + kVersion);

    // 248.5 is half of the 497 px width, which centres the dial horizontally.
    gauge(p, QPointF(248.5, 210), 72, 22);

    p.setPen(QColor(0xdd, 0xe8, 0xf2));
    p.setFont(font(14));
    p.drawText(QRectF(20, 296, 457, 22), Qt::AlignCenter,
               QStringLiteral("Programa de comunicação com o etilômetro"));
    p.setPen(QColor(0x9f, 0xbf, 0xd8));
    p.setFont(font(12));
    p.drawText(QRectF(20, 320, 457, 20), Qt::AlignCenter,
               QStringLiteral("Descarga da memória, relatório de testes e ajustes do aparelho"));
    // the lower left corner stays plain: the OK button sits there
    p.setFont(font(11));
    p.drawText(QRectF(100, 368, 385, 25), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Porta serial COM1, COM2 ou adaptador USB"));
    return image;
}

// ---- glyphs -------------------------------------------------------------------------------

QImage glyphCanvas() {
    // Premultiplied ARGB filled with transparent, so everything outside the drawn shapes stays
    // see-through in the PNG.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour, qreal width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    // d is the unit vector along the shaft and n is perpendicular to it.
    const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF n(-d.y(), d.x());
    QPolygonF head;
    // The head is a triangle whose tip lies 1.5 px beyond the end point and whose base lies 3 px
    // behind it, 7 px wide. This hides the shaft's round cap under the point.
    head << to + d * 1.5 << to - d * 3.0 + n * 3.5 << to - d * 3.0 - n * 3.5;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(head);
}

QImage glyphOpen() {
    QImage g = glyphCanvas();
    QPainter p(&g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8a, 0x5a, 0x00), 1));
    p.setBrush(QColor(0xe8, 0xb3, 0x2e));
    // A back shape with a raised tab, then a lighter slanted front panel drawn over its lower
    // part. The .5 coordinates put 1 px outlines on pixel centres so they stay sharp.
    p.drawPolygon(QPolygonF({{1.5, 3.5}, {6.5, 3.5}, {8, 5}, {13.5, 5}, {13.5, 13.5}, {1.5, 13.5}}));
    p.setBrush(QColor(0xff, 0xd8, 0x66));
    p.drawPolygon(QPolygonF({{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}}));
    return g;
}

QImage glyphExit() {
    QImage g = glyphCanvas();
    QPainter p(&g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x50, 0x3a, 0x28), 1));
    p.setBrush(QColor(0xa6, 0x7c, 0x52));
    p.drawRect(QRectF(1.5, 1.5, 7, 13));
    p.setBrush(QColor(0xff, 0xe0, 0x80));
    // A small knob on the rectangle, with a red arrow leading to the right out of it.
    p.drawEllipse(QPointF(6.8, 8.5), 0.9, 0.9);
    arrow(p, QPointF(8.5, 8), QPointF(13, 8), QColor(0xd6, 0x28, 0x28), 2.2);
    return g;
}

QImage glyphStart() {
    QImage g = glyphCanvas();
    QPainter p(&g);
    p.setRenderHint(QPainter::Antialiasing);
    // Two arrows in opposite directions, the upper one to the right and the lower one to the left.
    arrow(p, QPointF(1.5, 5), QPointF(12, 5), QColor(0x1f, 0x9d, 0x3a), 2);
    arrow(p, QPointF(14.5, 11), QPointF(4, 11), QColor(0x1f, 0x5f, 0xbf), 2);
    return g;
}

QImage glyphHelp() {
    QImage g = glyphCanvas();
    QPainter p(&g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(QColor(0x12, 0x3f, 0x8c), 1));
    p.setBrush(QColor(0x2f, 0x6f, 0xd6));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(Qt::white);
    p.setFont(font(12, QFont::Bold));
    // The question mark is centred in the whole 16 × 16 cell, over a circle that fills it.
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    return g;
}

QImage glyphForward() {
    QImage g = glyphCanvas();
    QPainter p(&g);
    p.setRenderHint(QPainter::Antialiasing);
    arrow(p, QPointF(2, 8), QPointF(11.5, 8), QColor(0x1f, 0x9d, 0x3a), 3);
    return g;
}

QImage glyphOk() {
    QImage g = glyphCanvas();
    QPainter p(&g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1f, 0x9d, 0x3a), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A check mark drawn as one polyline, so the round join smooths its corner.
    p.drawPolyline(QPolygonF({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}));
    return g;
}

QImage glyphCancel() {
    QImage g = glyphCanvas();
    QPainter p(&g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xd6, 0x28, 0x28), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    return g;
}

} // namespace

// Exit code 2 means wrong usage or no such folder, 1 means at least one file could not be written,
// and 0 means all nine files were written.
int main(int argc, char** argv) {
    // drawing needs fonts but no screen
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform must be chosen before QGuiApplication is constructed, which is why the
    // environment is set first. The application object is needed for fonts even though nothing is
    // shown.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkpictures <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists()) {
        std::fprintf(stderr, "mkpictures: no folder %s\n", argv[1]);
        return 2;
    }

    // The write is on the left of && so that every file is still attempted after one fails; with
    // ok first, short-circuiting would skip the rest.
    bool ok = writePicture(mainPicture(), out.filePath(QStringLiteral("principal.jpg")));
    ok = writePicture(aboutPicture(), out.filePath(QStringLiteral("sobre.jpg"))) && ok;
    // A table pairing each glyph's file name with the function that draws it; the loop below
    // writes each in turn.
    const struct {
        const char* name;
        QImage (*draw)();
    } glyphs[] = {{"abrir.png", glyphOpen},     {"sair.png", glyphExit},       {"iniciar.png", glyphStart},
                  {"help.png", glyphHelp},      {"avancar.png", glyphForward}, {"ok.png", glyphOk},
                  {"cancelar.png", glyphCancel}};
    for (const auto& g : glyphs)
        ok = writePicture(g.draw(), out.filePath(QString::fromLatin1(g.name))) && ok;
    return ok ? 0 : 1;
}
