// Writes downloads into an archive, as a second running program would: archive_writer PATH COUNT
// SERIAL. Exit status 0 when every download was kept.

#include "archive/archivetexts.h"
#include "archive/sqlitestore.h"
#include "archive_rig.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    zora::SqliteStore store(QString::fromLocal8Bit(argv[1]), {30000, 0});
    const int count = QByteArray(argv[2]).toInt();
    for (int i = 0; i < count; ++i) {
        const auto kept = store.AddDownload(zora::test::makeDownload(40, QByteArray(argv[3])));
        if (!kept) {
            std::fprintf(stderr, "%s\n", qPrintable(zora::ReasonText(kept.error())));
            return 1;
        }
    }
    return 0;
}
