/*
 * Lays out and paints the report. ReportPainter first decodes the records into table rows and
 * counts the statistics. It then plans every page as a list of placed blocks, each with a kind and
 * a top in device units, and only after that paints, so the M of "Página N de M" is known before
 * the first page. Painting opens one QPainter, draws each page's frame and blocks, and asks for a
 * new page between pages; any refusal by the device ends the job with a Portuguese message.
 * PaintReport checks the embedded typeface before any of this.
 */
#include "printing/reportpages.h"

#include "platform/cp1252.h"
#include "printing/categorychart.h"
#include "records/testrecord.h"
#include "records/testreport.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace zora {

namespace {

// Font sizes in points.
constexpr qreal kTitlePt = 11;
constexpr qreal kBodyPt = 9;
constexpr qreal kStatsPt = 8.5;
constexpr qreal kChartPt = 7.5;
constexpr qreal kSmallPt = 7;

// Heights and positions in millimetres from the top of the printable area.
constexpr qreal kHeaderBaselines[3] = {5, 10, 14.5};
constexpr qreal kHeaderRule = 16.5;
constexpr qreal kBodyTop = 19.5;
constexpr qreal kFooterHeight = 11.5; // from the bottom of the printable area
constexpr qreal kFooterRule = 9.5;
// The SHA line's baseline and then the archive-place line's, measured up from the bottom, so the
// SHA line is the higher one.
constexpr qreal kFooterBaselines[2] = {5.5, 1.5};
constexpr qreal kGap = 5;
constexpr qreal kHeadingHeight = 6.5;
constexpr qreal kHeadingBaseline = 4.5;
constexpr qreal kRowPitch = 4.4;
constexpr qreal kRowBaseline = 3.3;
// Left edges in millimetres of the N.Teste, Valor, Hora, Data and Modo columns, in the order of
// Row's fields.
constexpr qreal kColumns[5] = {2, 30, 55, 78, 106};
constexpr qreal kBoxPadding = 2.5;
constexpr qreal kParagraphGap = 1.5;
constexpr qreal kNoTestsHeight = 8;
// The statistics block's height when there are figures; without them statisticsHeight uses a
// literal 16 mm.
constexpr qreal kStatisticsHeight = 56;
constexpr qreal kStatsLinePitch = 4.0;
constexpr qreal kStatsGroupGap = 1.5;
constexpr qreal kSignaturesHeight = 40;
// Line width of every rule, in millimetres, converted with y().
constexpr qreal kRule = 0.3;

// Light grey fill for alternate table rows.
const QColor kShade(232, 232, 232);

// The typeface is compiled in so that a page comes out the same on every PC: loaded once,
// named by the family it declares.
QString reportFamily() {
    // The static is initialised once, as C++ guarantees for local statics. If either file fails to
    // load, the family stays empty for the rest of the program, and PaintReport reports that as a
    // font failure.
    static const QString family = [] {
        const int regular = QFontDatabase::addApplicationFont(QStringLiteral(":/zora/print/DejaVuSans.ttf"));
        const int bold =
            QFontDatabase::addApplicationFont(QStringLiteral(":/zora/print/DejaVuSans-Bold.ttf"));
        if (regular < 0 || bold < 0)
            return QString();
        // The family is read from the regular file; the bold face is reached through setBold on
        // that same family.
        const QStringList families = QFontDatabase::applicationFontFamilies(regular);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

// A damaged record may hold control bytes: they show as the replacement mark, not as nothing.
QString shown(const QByteArray& bytes) {
    // Decoded as Windows-1252 before non-printable characters are replaced.
    QString s = cp1252::decode(bytes);
    for (QChar& c : s) {
        if (!c.isPrint())
            c = QChar(QChar::ReplacementCharacter);
    }
    return s;
}

// One table row, already decoded for display.
struct Row {
    QString fields[5]; // N.Teste, Valor, Hora, Data, Modo
};

// A block of a planned page. A table split across pages becomes several Table blocks whose first
// values follow on from each other.
struct Placed {
    enum Kind { Warnings, Table, NoTests, Statistics, Signatures } kind;
    qreal top = 0;            // device units
    int first = 0, count = 0; // rows of a table
};

class ReportPainter {
public:
    // Reading and planning happen here, with the DPI and printable size the device has at
    // construction; width_ and height_ are the printable area in device units.
    ReportPainter(QPagedPaintDevice& device, const PrintedDownload& d, const QString& family)
        : device_(device), d_(d), family_(family), mmX_(device.logicalDpiX() / 25.4),
          mmY_(device.logicalDpiY() / 25.4), width_(device.width()), height_(device.height()) {
        readRecords();
        plan();
    }

    PaintResult paint() {
        PaintResult result;
        QPainter p;
        // When the painter cannot start on the device, nothing has been painted and no page is
        // counted.
        if (!p.begin(&device_)) {
            result.error =
                QStringLiteral("A impressão não pôde começar: a impressora ou o arquivo de destino "
                               "não aceitou o relatório.");
            return result;
        }
        for (int i = 0; i < int(pages_.size()); ++i) {
            // The first page exists once begin succeeds; each later one must be requested. The
            // message counts pages done: a refusal before the third of five pages reads "página 2
            // de 5".
            if (i > 0 && !device_.newPage()) {
                p.end();
                result.error =
                    QStringLiteral("A impressão parou na página %1 de %2: a impressora ou o arquivo "
                                   "de destino não aceitou a página seguinte.")
                        .arg(i)
                        .arg(pages_.size());
                return result;
            }
            paintFrame(p, i);
            for (const Placed& b : pages_[i])
                paintBlock(p, b);
        }
        // End can still fail after every page was drawn, and the result is then not ok.
        if (!p.end()) {
            result.error =
                QStringLiteral("A impressão não terminou: a impressora ou o arquivo de destino recusou "
                               "o fim do relatório.");
            return result;
        }
        result.ok = true;
        result.pages = int(pages_.size());
        return result;
    }

private:
    // 25.4 mm make an inch, so x and y turn millimetres into device units with the device's own
    // horizontal and vertical DPI. At 600 dpi, 5 mm is about 118 units.
    qreal x(qreal mm) const { return mm * mmX_; }
    qreal y(qreal mm) const { return mm * mmY_; }

    QFont font(qreal points, bool bold = false) const {
        QFont f(family_);
        f.setPointSizeF(points);
        f.setBold(bold);
        // every glyph from the compiled-in typeface, none from whatever the PC has; no
        // ligatures, so that "fi" is found as "fi" when the PDF is searched
        f.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferNoShaping));
        return f;
    }
    // Measured on the device, not the screen, so widths match what is painted.
    QFontMetricsF metrics(const QFont& f) const { return QFontMetricsF(f, &device_); }

    void readRecords() {
        // DecodeRecord fills in each record's texts before its fields are read.
        TestRecordTable table = RecordTableOf(d_.records);
        // the report's listing: up to the announced total, stopping at the first record missing
        for (int i = 1; i <= d_.announced && table.Received(i); ++i) {
            TestRecord& r = table.At(i);
            DecodeRecord(r);
            rows_.append(
                Row{{shown(r.Number), shown(r.ValueText), shown(r.Time), shown(r.Date), shown(r.ModeText)}});
        }
        // Counted over the whole table; an empty optional leaves the figures out, and the
        // statistics block then prints why.
        stats_ = CountReportStatistics(table, d_.announced);
    }

    // The lowest y the body may use, in device units, just above the footer.
    qreal bodyBottom() const { return height_ - y(kFooterHeight); }

    qreal warningsHeight() const {
        const QFontMetricsF fm = metrics(font(kBodyPt, true));
        const qreal inner = width_ - 2 * x(kBoxPadding);
        // Padding above and below, plus one paragraph gap between each pair of warnings. The block
        // is only placed when there are warnings, so size() - 1 is never negative here.
        qreal h = 2 * y(kBoxPadding) + y(kParagraphGap) * qreal(d_.warnings.size() - 1);
        for (const QString& w : d_.warnings)
            h += fm.boundingRect(QRectF(0, 0, inner, 1e9), Qt::TextWordWrap, w).height();
        return h;
    }

    qreal statisticsHeight() const { return y(stats_ ? kStatisticsHeight : 16); }

    void plan() {
        // The first page exists before anything is placed, so pages_.last() is always valid.
        pages_.emplaceBack();
        qreal top = y(kBodyTop);
        auto newPage = [&] {
            pages_.emplaceBack();
            top = y(kBodyTop);
        };
        // a block that does not fit below what the page holds starts the next one
        auto place = [&](Placed::Kind kind, qreal height) {
            // A block on an otherwise empty page stays there whatever its height, so planning
            // never starts page after page for one block.
            if (top + height > bodyBottom() && !pages_.last().isEmpty())
                newPage();
            pages_.last().append(Placed{kind, top});
            // Every block is followed by the same gap.
            top += height + y(kGap);
        };
        if (!d_.warnings.isEmpty())
            place(Placed::Warnings, warningsHeight());
        if (rows_.isEmpty()) {
            place(Placed::NoTests, y(kNoTestsHeight));
        } else {
            const int total = int(rows_.size());
            int first = 0;
            while (first < total) {
                // How many rows fit under a heading in what is left of the page, capped at the
                // rows remaining. With 100 mm left, (100 − 6.5) / 4.4 = 21.25, so 21 rows.
                const int fit =
                    std::min(int((bodyBottom() - top - y(kHeadingHeight)) / y(kRowPitch)), total - first);
                // Not even one row with its heading fits, so the table starts on the next page.
                if (fit < 1) {
                    newPage();
                    continue;
                }
                // Each page's slice gets its own heading, which repeats the headings on every page
                // the table covers.
                pages_.last().append(Placed{Placed::Table, top, first, fit});
                top += y(kHeadingHeight) + fit * y(kRowPitch) + y(kGap);
                first += fit;
                // Rows remain only when this page is full, so they continue at the top of a new
                // page.
                if (first < total)
                    newPage();
            }
        }
        // Statistics and signatures follow the table's last slice on its page when they fit;
        // otherwise place moves them on.
        place(Placed::Statistics, statisticsHeight());
        place(Placed::Signatures, y(kSignaturesHeight));
    }

    void rule(QPainter& p, qreal atY, qreal from = 0, qreal to = -1) const {
        p.setPen(QPen(Qt::black, y(kRule)));
        // A negative to means the full printable width.
        p.drawLine(QPointF(from, atY), QPointF(to < 0 ? width_ : to, atY));
    }

    void rightAligned(QPainter& p, const QString& t, qreal baseline) const {
        // The text ends at the right edge of the printable area.
        p.drawText(QPointF(width_ - metrics(p.font()).horizontalAdvance(t), baseline), t);
    }

    void paintFrame(QPainter& p, int page) const {
        const QString unknown = QStringLiteral("(desconhecido)");
        p.setPen(Qt::black);
        p.setFont(font(kTitlePt, true));
        p.drawText(QPointF(0, y(kHeaderBaselines[0])), QStringLiteral("RESULTADO DOS TESTES"));
        p.setFont(font(kBodyPt));
        // pages_.size() is the planned count, known before painting starts.
        rightAligned(p, QStringLiteral("Página %1 de %2").arg(page + 1).arg(pages_.size()),
                     y(kHeaderBaselines[0]));
        p.drawText(QPointF(0, y(kHeaderBaselines[1])),
                   QStringLiteral("Equip. Mod.: %1     Num. Série: %2     Software: %3     Hardware: %4")
                       .arg(shown(d_.model).trimmed(), shown(d_.serial).trimmed(),
                            shown(d_.software).trimmed(), shown(d_.hardware).trimmed()));
        p.drawText(QPointF(0, y(kHeaderBaselines[2])),
                   QStringLiteral("Data da comunicação: %1     Descarga: %2     Computador: %3")
                       .arg(d_.dateTyped.isEmpty() ? unknown : d_.dateTyped,
                            d_.downloadTime.isValid()
                                ? d_.downloadTime.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                                : unknown,
                            d_.computer.isEmpty() ? unknown : d_.computer));
        rule(p, y(kHeaderRule));

        rule(p, height_ - y(kFooterRule));
        p.setPen(Qt::black);
        const QFont small = font(kSmallPt);
        p.setFont(small);
        // of a download the archive could not keep, the reports written are not known either
        const QString sha =
            !d_.reportSha256.isEmpty()
                ? QStringLiteral("SHA-256 do relatório de texto: %1").arg(d_.reportSha256)
            : d_.archivePlace.isEmpty()
                ? QStringLiteral("Relatório de texto: sem registro, pois a descarga não foi guardada.")
                : QStringLiteral("Relatório de texto: nenhum foi gravado desta descarga.");
        const QString place = d_.archivePlace.isEmpty()
                                  ? QStringLiteral("Histórico de descargas: esta descarga não foi guardada.")
                                  : QStringLiteral("Histórico de descargas: %1").arg(d_.archivePlace);
        const QFontMetricsF fm = metrics(small);
        // Elided in the middle to the page width, so both ends of a long hash or path stay visible
        // on one line.
        p.drawText(QPointF(0, height_ - y(kFooterBaselines[0])), fm.elidedText(sha, Qt::ElideMiddle, width_));
        p.drawText(QPointF(0, height_ - y(kFooterBaselines[1])),
                   fm.elidedText(place, Qt::ElideMiddle, width_));
    }

    void paintBlock(QPainter& p, const Placed& b) const {
        switch (b.kind) {
        case Placed::Warnings:
            paintWarnings(p, b.top);
            break;
        case Placed::Table:
            paintTable(p, b);
            break;
        case Placed::NoTests:
            p.setPen(Qt::black);
            p.setFont(font(kBodyPt, true));
            p.drawText(QPointF(0, b.top + y(kHeadingBaseline)),
                       QStringLiteral("Nenhum teste foi recebido nesta descarga."));
            break;
        case Placed::Statistics:
            paintStatistics(p, b.top);
            break;
        case Placed::Signatures:
            paintSignatures(p, b.top);
            break;
        }
    }

    void paintWarnings(QPainter& p, qreal top) const {
        const QFont bold = font(kBodyPt, true);
        const QFontMetricsF fm = metrics(bold);
        const qreal inner = width_ - 2 * x(kBoxPadding);
        p.setPen(QPen(Qt::black, y(kRule) * 1.5));
        p.setBrush(Qt::NoBrush);
        // The box is outlined with a rule one and a half times the usual width, with no fill.
        p.drawRect(QRectF(0, top, width_, warningsHeight()));
        p.setFont(bold);
        qreal at = top + y(kBoxPadding);
        for (const QString& w : d_.warnings) {
            // Each warning is measured in a box of practically unlimited height and drawn in a
            // rectangle exactly that tall. Each step down is its height plus the paragraph gap,
            // the same sum warningsHeight makes.
            const QRectF box(x(kBoxPadding), at, inner, 1e9);
            const qreal h = fm.boundingRect(box, Qt::TextWordWrap, w).height();
            p.drawText(QRectF(box.left(), at, inner, h), Qt::TextWordWrap, w);
            at += h + y(kParagraphGap);
        }
    }

    void paintTable(QPainter& p, const Placed& b) const {
        static const QString headings[5] = {QStringLiteral("N.Teste"), QStringLiteral("Valor"),
                                            QStringLiteral("Hora"), QStringLiteral("Data"),
                                            QStringLiteral("Modo")};
        p.setPen(Qt::black);
        p.setFont(font(kBodyPt, true));
        for (int c = 0; c < 5; ++c)
            p.drawText(QPointF(x(kColumns[c]), b.top + y(kHeadingBaseline)), headings[c]);
        // The rule sits just inside the heading band, so its width ends where the first row
        // begins.
        rule(p, b.top + y(kHeadingHeight) - y(kRule));
        p.setFont(font(kBodyPt));
        const qreal pitch = y(kRowPitch);
        qreal rowTop = b.top + y(kHeadingHeight);
        for (int i = b.first; i < b.first + b.count; ++i, rowTop += pitch) {
            // every other row shaded, so that the eye keeps to one row across the page
            if (i % 2 == 1)
                p.fillRect(QRectF(0, rowTop, width_, pitch), kShade);
            const Row& r = rows_[i];
            for (int c = 0; c < 5; ++c) {
                // Empty fields are not drawn.
                if (!r.fields[c].isEmpty())
                    p.drawText(QPointF(x(kColumns[c]), rowTop + y(kRowBaseline)), r.fields[c]);
            }
        }
        // rowTop is now past the last row, so this rule closes the table.
        rule(p, rowTop);
    }

    void paintStatistics(QPainter& p, qreal top) const {
        p.setPen(Qt::black);
        p.setFont(font(kTitlePt - 1, true));
        p.drawText(QPointF(0, top + y(kHeadingBaseline)), QStringLiteral("Estatísticas"));
        if (!stats_) {
            p.setFont(font(kBodyPt));
            p.drawText(QRectF(0, top + y(kHeadingHeight + 1), width_, y(10)), Qt::TextWordWrap,
                       QStringLiteral("Sem estatísticas: faltaram testes anunciados, e o relatório de texto "
                                      "também as deixa de fora."));
            return;
        }
        const QFont regular = font(kStatsPt);
        const QFont bold = font(kStatsPt, true);
        const qreal indent = x(4);
        // The total line is drawn in bold; its width starts the measure of the widest line.
        const QString total = cp1252::decode(stats_->totalText).trimmed();
        qreal widest = metrics(bold).horizontalAdvance(total);
        // The figures' first line sits 4 mm below the heading band.
        qreal baseline = top + y(kHeadingHeight + 4);
        p.setFont(bold);
        p.drawText(QPointF(0, baseline), total);
        p.setFont(regular);
        const QFontMetricsF fm = metrics(regular);
        for (std::size_t k = 0; k < stats_->lines.size(); ++k) {
            // the report's groups: passive, measured, refused
            baseline += y(kStatsLinePitch) + ((k == 0 || k == 3 || k == 8) ? y(kStatsGroupGap) : 0);
            const QString text = cp1252::decode(stats_->lines[k].text).trimmed();
            const qreal left = text.startsWith(QLatin1Char('-')) ? indent : 0;
            p.drawText(QPointF(left, baseline), text);
            // widest tracks the rightmost end of any line, indent included, and the chart starts 8
            // mm to its right.
            widest = std::max(widest, left + fm.horizontalAdvance(text));
        }
        const qreal chartLeft = widest + x(8);
        p.setFont(font(kTitlePt - 1, true));
        p.drawText(QPointF(chartLeft, top + y(kHeadingBaseline)), QStringLiteral("Testes por categoria"));
        p.setFont(font(kChartPt));
        // The chart takes the rest of the width. It starts 1 mm under the heading band and is 56 −
        // 6.5 − 2 = 47.5 mm tall, so it ends 1 mm above the block's bottom.
        DrawCategoryChart(p,
                          QRectF(chartLeft, top + y(kHeadingHeight + 1), width_ - chartLeft,
                                 y(kStatisticsHeight - kHeadingHeight - 2)),
                          *stats_);
    }

    void paintSignatures(QPainter& p, qreal top) const {
        p.setPen(Qt::black);
        p.setFont(font(kTitlePt - 1, true));
        p.drawText(QPointF(0, top + y(kHeadingBaseline)), QStringLiteral("Assinaturas"));
        // Two columns of equal width with 12 mm between them.
        const qreal column = (width_ - x(12)) / 2;
        const QString captions[2][2] = {
            {QStringLiteral("Assinatura do operador"), QStringLiteral("Nome do operador (legível)")},
            {QStringLiteral("Assinatura da testemunha"), QStringLiteral("Nome da testemunha (legível)")}};
        for (int c = 0; c < 2; ++c) {
            const qreal left = c * (column + x(12));
            for (int line = 0; line < 2; ++line) {
                // Lines lie 20 and 34 mm below the block's top, each captioned 3.5 mm under it; 34
                // + 3.5 stays inside the 40 mm block.
                const qreal at = top + y(20 + line * 14);
                rule(p, at, left, left + column);
                // rule leaves a wide pen set; the caption needs the plain black pen back.
                p.setPen(Qt::black);
                p.setFont(font(kSmallPt + 0.5));
                p.drawText(QPointF(left, at + y(3.5)), captions[c][line]);
            }
        }
    }

    QPagedPaintDevice& device_;
    // A reference: the PrintedDownload must outlive the painter, which PaintReport ensures by
    // keeping the painter within one call.
    const PrintedDownload& d_;
    const QString family_;
    const qreal mmX_, mmY_;
    const qreal width_, height_;
    QList<Row> rows_;
    std::optional<StatisticsFigures> stats_;
    // The planned pages, each a list of blocks in painting order.
    QList<QList<Placed>> pages_;
};

} // namespace

QPageLayout ReportPageLayout() {
    // Margins are left, top, right and bottom: 20, 15, 15 and 15 mm.
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 15, 15, 15),
                       QPageLayout::Millimeter);
}

PaintResult PaintReport(QPagedPaintDevice& device, const PrintedDownload& d) {
    PaintResult result;
    // The typeface is loaded only when a QGuiApplication exists; otherwise the family is empty and
    // the job fails before the device is touched.
    const QString family = qGuiApp ? reportFamily() : QString();
    if (family.isEmpty()) {
        result.error = QStringLiteral("A fonte do relatório impresso não pôde ser carregada.");
        return result;
    }
    return ReportPainter(device, d, family).paint();
}

} // namespace zora
