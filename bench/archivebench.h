#pragma once
// What the archive's benchmarks share: the result line, the history window shown over a large
// archive, and the history check over it.

#include "archive/downloadarchive.h"
#include "archive/gui/downloadlistmodel.h"
#include "archive/gui/tformhistorico.h"
#include "archive/history.h"
#include "printing/gui/printdialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <functional>
#include <memory>

namespace zora::bench {

inline void result(const char* key, double value) {
    std::printf("RESULT %s %.3f\n", key, value);
    std::fflush(stdout);
}

// The history window over the archive `makeArchive` makes, the making timed too: opened, shown,
// its first page read (from the archive's thread, when it has one) and the newest download
// selected. Milliseconds; negative, after saying why, when the first page is not whole or
// `newest` is not at its top.
inline double historyShownMs(const std::function<std::unique_ptr<DownloadArchive>()>& makeArchive,
                             qint64 newest, const Seams& seams) {
    ToolkitPrintDialogs printDialogs; // never shown
    QElapsedTimer t;
    t.start();
    std::unique_ptr<DownloadArchive> archive = makeArchive();
    TFormHistorico window(*archive, seams, printDialogs);
    window.show();
    QCoreApplication::processEvents();
    while (window.List().Loading() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const std::optional<DownloadKey> selected = window.SelectedDownload();
    if (window.List().rowCount() != DownloadListModel::kPage || !selected || selected->id != newest) {
        std::fprintf(stderr, "history: %d rows, newest %lld\n", window.List().rowCount(),
                     static_cast<long long>(selected ? selected->id : 0));
        return -1;
    }
    return ms;
}

// "Verificar histórico..." over a store of the archive `makeStore` makes (a new connection),
// the making timed too. Milliseconds; negative, after saying why, when the chain is not whole.
inline double historyCheckMs(const std::function<std::unique_ptr<IArchiveStore>()>& makeStore) {
    QElapsedTimer t;
    t.start();
    const std::unique_ptr<IArchiveStore> store = makeStore();
    const HistoryCheck check = CheckHistory(*store);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!check.intact) {
        std::fprintf(stderr, "%s\n", qPrintable(check.message));
        return -1;
    }
    return ms;
}

} // namespace zora::bench
