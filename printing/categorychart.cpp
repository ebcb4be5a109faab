/*
 * Draws a horizontal bar chart of seven fixed categories. kBars gives each one its name, hatching
 * and group; shownOf pairs each with its count and percentage text; fittedFont shrinks the
 * painter's font until names, figures and rows fit. DrawCategoryChart then lays out one row per
 * bar, scales each bar to the largest count and hatches it. The painter's state is saved and
 * restored around the whole drawing, and hatch saves and restores its own clip.
 */
#include "printing/categorychart.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <utility>

namespace zora {

namespace {

// Rising and Falling are single diagonals and Diagonals both; Horizontal is lines across, Grid
// adds vertical lines, Empty is the outline only, Solid a dark grey fill.
enum class Fill { Rising, Falling, Empty, Horizontal, Grid, Diagonals, Solid };

struct Bar {
    TestCategory category;
    const char16_t* name;
    Fill fill;
    int group; // passive, measured, refused: a wider gap between groups
};

// The drawing order from top to bottom: a change of group between neighbours adds a quarter-row
// gap, so the bars of one group must stay together.
constexpr std::array<Bar, 7> kBars = {{
    {TestCategory::PassivePositive, u"Passivos positivos", Fill::Rising, 0},
    {TestCategory::PassiveNegative, u"Passivos negativos", Fill::Falling, 0},
    {TestCategory::ZeroValue, u"Valor zero", Fill::Empty, 1},
    {TestCategory::LowBand, u"Até 0,13", Fill::Horizontal, 1},
    {TestCategory::MiddleBand, u"De 0,14 a 0,33", Fill::Grid, 1},
    {TestCategory::HighBand, u"Acima de 0,33", Fill::Diagonals, 1},
    {TestCategory::Refused, u"Recusados", Fill::Solid, 2},
}};

// The first line with that category, or null when the figures have none; the pointer points into
// f.lines.
const StatisticsLine* lineOf(const StatisticsFigures& f, TestCategory c) {
    for (const StatisticsLine& line : f.lines) {
        if (line.category == c)
            return &line;
    }
    return nullptr;
}

QString text(const char16_t* s) {
    return QString::fromUtf16(s);
}

// Lines across the bar, clipped to it: the bar's own pattern whatever the output.
void hatch(QPainter& p, const QRectF& bar, Fill fill, qreal step) {
    // A bar with no height has nothing to hatch.
    if (bar.height() <= 0)
        return;
    // The fill stays within the bar, so no clip is needed.
    if (fill == Fill::Solid) {
        p.fillRect(bar, QColor(64, 64, 64));
        return;
    }
    // Only the outline the caller draws.
    if (fill == Fill::Empty)
        return;
    p.save();
    p.setClipRect(bar, Qt::IntersectClip);
    const qreal w = bar.width(), h = bar.height();
    const bool rising = fill == Fill::Rising || fill == Fill::Diagonals;
    const bool falling = fill == Fill::Falling || fill == Fill::Diagonals;
    // Starting at -h brings in the lines that begin left of the bar; each spans h across and h up,
    // a 45-degree slope clipped to the bar. Example: width 100, height 20, step 6 gives offsets
    // -20, -14, and so on up to 94.
    for (qreal off = -h; off < w; off += step) {
        if (rising)
            p.drawLine(QPointF(bar.left() + off, bar.bottom()), QPointF(bar.left() + off + h, bar.top()));
        if (falling)
            p.drawLine(QPointF(bar.left() + off, bar.top()), QPointF(bar.left() + off + h, bar.bottom()));
    }
    if (fill == Fill::Horizontal || fill == Fill::Grid) {
        // From half a step above the bottom, stopping before the top.
        for (qreal y = bar.bottom() - step / 2; y > bar.top(); y -= step)
            p.drawLine(QPointF(bar.left(), y), QPointF(bar.right(), y));
    }
    if (fill == Fill::Grid) {
        for (qreal x = bar.left() + step / 2; x < bar.right(); x += step)
            p.drawLine(QPointF(x, bar.top()), QPointF(x, bar.bottom()));
    }
    p.restore();
}

struct Shown {
    qint64 count = 0;
    QString name, value;
};
using ShownBars = std::array<Shown, kBars.size()>;

ShownBars shownOf(const StatisticsFigures& figures) {
    ShownBars shown;
    for (std::size_t i = 0; i < kBars.size(); ++i) {
        const StatisticsLine* line = lineOf(figures, kBars[i].category);
        Shown& s = shown[i];
        // A category missing from the figures shows as 0 (0%).
        s.count = line ? line->count : 0;
        s.name = text(kBars[i].name);
        // Example: count 12 and percent 40 give "12 (40%)".
        s.value = QStringLiteral("%1 (%2%)").arg(s.count).arg(line ? line->percent : 0);
    }
    return shown;
}

// The widest name and the widest figure.
std::pair<qreal, qreal> widths(const QFontMetricsF& fm, const ShownBars& shown) {
    qreal names = 0, values = 0;
    for (const Shown& s : shown) {
        names = std::max(names, fm.horizontalAdvance(s.name));
        values = std::max(values, fm.horizontalAdvance(s.value));
    }
    return {names, values};
}

// The painter's font, made smaller where the names and the figures would take more than two
// thirds of the width or a row could not hold a line.
QFont fittedFont(const QPainter& painter, qreal width, qreal row, const ShownBars& shown) {
    QFont font = painter.font();
    const QFontMetricsF fm(font, painter.device());
    const auto [names, values] = widths(fm, shown);
    // Example: width 300, names 150 and values 60 give 300*0.66/210, about 0.94; row 15 with a
    // font height of 12 gives 15/13.2, about 1.14; the factor is 0.94.
    const qreal factor = std::min({1.0, width * 0.66 / (names + values), row / (fm.height() * 1.1)});
    if (factor < 1) {
        // A font set in pixels reports no point size, so its pixel size is scaled instead; neither
        // goes below 1.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(std::max(font.pointSizeF() * factor, 1.0));
        else
            font.setPixelSize(std::max(1, int(font.pixelSize() * factor)));
    }
    return font;
}

} // namespace

void DrawCategoryChart(QPainter& painter, const QRectF& rect, const StatisticsFigures& figures) {
    // An empty rectangle draws nothing, not even the axis.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.save();

    const ShownBars shown = shownOf(figures);
    qint64 largest = 0;
    for (const Shown& s : shown)
        largest = std::max(largest, s.count);

    // one row a bar and a quarter of one between the groups
    const qreal row = rect.height() / (kBars.size() + 0.5);
    const QFont font = fittedFont(painter, rect.width(), row, shown);
    painter.setFont(font);
    // Measured again with the fitted font, so the layout uses the widths that are actually drawn.
    const QFontMetricsF fm(font, painter.device());
    const auto [namesWidth, valuesWidth] = widths(fm, shown);
    const qreal gap = fm.averageCharWidth();
    const qreal axisX = rect.left() + namesWidth + gap;
    // The longest bar leaves room for a gap and the widest figure; it is 0 when the width cannot
    // hold them.
    const qreal longest = std::max<qreal>(0, rect.right() - axisX - gap - valuesWidth);
    // Pen and hatching spacing follow the font: a line spacing of 28 gives a pen of 2 and a step
    // of max(6, 8.4) = 8.4.
    const qreal penWidth = std::max<qreal>(1.0, fm.lineSpacing() / 14);
    const qreal step = std::max<qreal>(penWidth * 3, fm.lineSpacing() * 0.3);
    QPen pen(Qt::black, penWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    qreal top = rect.top();
    int group = 0;
    for (std::size_t i = 0; i < kBars.size(); ++i) {
        // The first bar is in group 0, so no gap comes before it.
        if (kBars[i].group != group) {
            group = kBars[i].group;
            top += row / 4;
        }
        const Shown& s = shown[i];
        // Centres the span between the text's ascent and descent in the row.
        const qreal baseline = top + (row + fm.ascent() - fm.descent()) / 2;
        painter.drawText(QPointF(rect.left(), baseline), s.name);
        // Example: counts 50 and 25 with a longest bar of 200 give bars of 200 and 100.
        const qreal length = largest > 0 ? longest * qreal(s.count) / qreal(largest) : 0;
        // The bar takes the middle 70% of its row.
        const QRectF bar(axisX, top + row * 0.15, length, row * 0.7);
        if (length > 0) {
            hatch(painter, bar, kBars[i].fill, step);
            painter.drawRect(bar);
        }
        // The figure follows the bar's end, or the axis when the bar is zero.
        painter.drawText(QPointF(axisX + length + gap, baseline), s.value);
        top += row;
    }
    // The axis runs from the top to the bottom of the last row, gaps included.
    painter.drawLine(QPointF(axisX, rect.top()), QPointF(axisX, top));
    painter.restore();
}

} // namespace zora
