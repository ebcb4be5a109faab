#pragma once
// A failed open in the operator's words: what happened, what the system said, and how to
// mend it where the operator can.

#include "serial/device/openfailure.h"

#include <QString>

namespace zora {

// Empty when nothing failed; otherwise one or two lines, without the port-window's own
// first line.
QString DescribeOpenFailure(const serialdev::OpenFailure& failure);

} // namespace zora
