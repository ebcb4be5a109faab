#include "archive/storecommon.h"

#include <QUuid>

namespace zora {

QString NewUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::optional<int> HundredthsOf(const QByteArray& valueText) {
    if (valueText.size() != 5 || valueText.at(1) != ',')
        return std::nullopt;
    for (int i : {0, 2, 3, 4}) {
        if (valueText.at(i) < '0' || valueText.at(i) > '9')
            return std::nullopt;
    }
    return (valueText.at(0) - '0') * 100 + (valueText.at(2) - '0') * 10 + (valueText.at(3) - '0');
}

ArchivedRecord DecodeForArchive(const QByteArray& raw, TestRecordTable& scratch) {
    scratch.StoreRecord(1, raw); // row 1 replaced each time
    TestRecord& t = scratch.At(1);
    DecodeRecord(t);
    return {t.Number, t.Kind, t.ValueText, t.Time, t.Date, t.ModeText, HundredthsOf(t.ValueText)};
}

} // namespace zora
