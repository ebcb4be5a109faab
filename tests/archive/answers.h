#pragma once
// A store's answers as a failed check prints them.

#include "archive/archiveerror.h"
#include "archive/archivetexts.h"

#include <QTest>

namespace zora {

inline char* toString(const DownloadKey& key) {
    const char* origin = key.origin == DownloadKey::Origin::Local ? "local" : "server";
    return QTest::toString(QStringLiteral("%1 %2").arg(QLatin1String(origin)).arg(key.id));
}

} // namespace zora

namespace zora::test {

// Why a store's answer failed, in the operator's words; empty when it did not.
template <typename T> QByteArray why(const ArchiveResult<T>& answer) {
    return answer ? QByteArray() : ReasonText(answer.error()).toUtf8();
}

} // namespace zora::test
