#pragma once
// The bar chart of a download's categories, for the printed report and for any window that
// shows the same figures: passive positive and negative, value zero, the three bands of
// measured values, refused. One horizontal bar each, its name before it, its count and
// percentage after it and a hatching of its own, so that it reads on a black-and-white printer
// as well as on screen.
// Main thread only (it paints).

#include "records/testreport.h"

#include <QRectF>

class QPainter;

namespace zora {

// Draws into rect with the painter's font (made smaller when the names and figures would not
// fit) and leaves the painter's state as it found it. The bars' lengths are relative to the
// largest count; with every count 0 only the axis, the names and the zeros are drawn.
void DrawCategoryChart(QPainter& painter, const QRectF& rect, const StatisticsFigures& figures);

} // namespace zora
