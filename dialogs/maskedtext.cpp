#include "maskedtext.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>

namespace zora {

QString MaskedText(QLineEdit* edit) {
    // displayText() holds every place of the mask, but only while the entry is not echoed
    // as "*": read it in the normal echo mode and put the mode back
    const QLineEdit::EchoMode mode = edit->echoMode();
    const QSignalBlocker block(edit);
    if (mode != QLineEdit::Normal)
        edit->setEchoMode(QLineEdit::Normal);
    QString shown = edit->displayText();
    if (mode != QLineEdit::Normal)
        edit->setEchoMode(mode);
    const QString mask = edit->inputMask();
    const qsizetype sep = mask.lastIndexOf(QLatin1Char(';'));
    const QChar blank = sep >= 0 && sep + 1 < mask.size() ? mask.at(sep + 1) : QLatin1Char(' ');
    return shown.replace(blank, QLatin1Char(' '));
}

bool MaskUntouched(QLineEdit* edit) {
    // text() keeps the typed characters and the literals only; these masks take digits
    const QString typed = edit->text();
    return std::none_of(typed.begin(), typed.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

} // namespace zora
