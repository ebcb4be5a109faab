#pragma once
// Masked entries are judged by their whole text: every place of the mask, typed or not,
// with a blank for a place not typed ("  /  /    " for an untouched date, four blanks for
// an untouched password). Qt's text() drops the untyped places instead.

#include <QString>

class QLineEdit;

namespace zora {

QString MaskedText(QLineEdit* edit);

// Whether the operator typed nothing at all into a masked entry.
bool MaskUntouched(QLineEdit* edit);

} // namespace zora
