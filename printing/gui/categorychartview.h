#pragma once
// The bar chart of a download's categories in a window, as the printed report draws it: on a
// white ground whatever the desktop's colours, since the chart is drawn in black. Shows nothing
// for a download whose report leaves the statistics out. Main thread only.

#include "records/testreport.h"

#include <QWidget>

#include <optional>

namespace zora {

class CategoryChartView : public QWidget {
    Q_OBJECT

public:
    explicit CategoryChartView(QWidget* parent = nullptr);

    // The figures to draw; none hides the chart.
    void SetFigures(const std::optional<StatisticsFigures>& figures);
    const std::optional<StatisticsFigures>& Figures() const { return figures_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<StatisticsFigures> figures_;
};

} // namespace zora
