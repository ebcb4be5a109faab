/*
 * A widget that shows the category chart on a white ground and stays hidden until it has figures.
 * SetFigures stores them, shows or hides the widget and asks for a repaint; paintEvent draws the
 * chart inside a margin.
 */
#include "printing/gui/categorychartview.h"

#include "printing/categorychart.h"

#include <QPainter>

namespace zora {

namespace {
constexpr int kMargin = 6; // pixels between the ground's edge and the chart
}

CategoryChartView::CategoryChartView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hide();
}

void CategoryChartView::SetFigures(const std::optional<StatisticsFigures>& figures) {
    figures_ = figures;
    // Passing no figures hides the widget again.
    setVisible(figures_.has_value());
    update();
}

QSize CategoryChartView::sizeHint() const {
    const int line = fontMetrics().lineSpacing();
    return {line * 24, line * 9 + 2 * kMargin}; // seven bars, the gaps between their groups
}

QSize CategoryChartView::minimumSizeHint() const {
    const int line = fontMetrics().lineSpacing();
    return {line * 12, line * 5};
}

void CategoryChartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The ground is painted even when there are no figures.
    p.fillRect(rect(), Qt::white);
    if (!figures_)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    // The chart gets the widget's rectangle less kMargin on each side.
    DrawCategoryChart(p, QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin), *figures_);
}

} // namespace zora
