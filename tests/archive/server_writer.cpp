// Keeps downloads as a second PC would, through its own local file into the shared archive:
// server_writer SOCKET_FOLDER DATABASE LOCAL_FILE COUNT COMPUTER. The password comes from the
// client's environment (PGPASSFILE). Exit status 0 when every download reached the server.

#include "archive/archivetexts.h"
#include "archive/sharedstore.h"
#include "archive_rig.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 6)
        return 2;
    zora::ServerSettings server;
    server.host = QString::fromLocal8Bit(argv[1]);
    server.database = QString::fromLocal8Bit(argv[2]);
    server.user = QStringLiteral("zora_owner");
    zora::SharedStore store(std::make_unique<zora::PostgresStore>(server),
                            std::make_unique<zora::SqliteStore>(QString::fromLocal8Bit(argv[3])));
    const int count = QByteArray(argv[4]).toInt();
    for (int i = 0; i < count; ++i) {
        zora::DownloadLog log = zora::test::makeDownload(50, QByteArray::number(i).rightJustified(6, '0'));
        log.computer = QString::fromLocal8Bit(argv[5]);
        log.osUser = QStringLiteral("operador");
        const auto kept = store.AddDownload(log);
        if (!kept || store.TakeNotice()) {
            std::fprintf(stderr, "%s / %s\n", kept ? "" : qPrintable(zora::ReasonText(kept.error())),
                         store.ServerError() ? qPrintable(zora::ReasonText(*store.ServerError())) : "");
            return 1;
        }
    }
    return 0;
}
