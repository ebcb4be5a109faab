#pragma once
// The archived downloads, newest first, read a page at a time as the list is scrolled, so that
// an archive of any size opens at once. Pages are asked of the archive (DownloadArchive::Read):
// with a shared archive they come from the archive's thread, later, and Loading() is true
// meanwhile; an answer to a list that was started over since is dropped. Main thread only.

#include "archive/archivestore.h"

#include <QAbstractTableModel>

namespace zora {

class DownloadArchive;

class DownloadListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColWhen, ColComputer, ColInstrument, ColTests, ColOutcome, ColReport, ColumnCount };
    static constexpr int kPage = 200;

    explicit DownloadListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Starts over with this archive (nullptr: an empty list) and filter; asks for the first page.
    void Reset(DownloadArchive* archive, const ArchiveFilter& filter);

    const DownloadSummary& At(int row) const { return rows_.at(row); }
    // A page is on its way.
    bool Loading() const { return loading_; }
    // Why the last read failed; none when it went well.
    const std::optional<ArchiveError>& Error() const { return error_; }
    // Why a shared archive's server could not be read at the last page, which then listed only
    // what waits on this PC; none when it was read (or there is none).
    const std::optional<ArchiveError>& Unreached() const { return unreached_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // A page was asked for.
    void PageAsked();
    // A page came, or why it did not; `first`: the first page since Reset().
    void PageArrived(bool first);

private:
    struct Page {
        ArchiveResult<QList<DownloadSummary>> rows;
        std::optional<ArchiveError> unreached;
    };
    void Take(const Page& page);

    DownloadArchive* archive_ = nullptr;
    bool shared_ = false; // mark those waiting on this PC
    ArchiveFilter filter_;
    QList<DownloadSummary> rows_;
    bool atEnd_ = true;
    bool loading_ = false;
    bool anyPage_ = false;   // came since Reset()
    quint64 generation_ = 0; // of the list: a Reset() starts another
    std::optional<ArchiveError> error_;
    std::optional<ArchiveError> unreached_;
};

} // namespace zora
