#pragma once
// The archived downloads, newest first, read a page at a time as the list is scrolled, so that
// an archive of any size opens at once. Main thread only.

#include "archive/archivestore.h"

#include <QAbstractTableModel>

namespace zora {

class DownloadListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColWhen, ColComputer, ColInstrument, ColTests, ColOutcome, ColReport, ColumnCount };
    static constexpr int kPage = 200;

    explicit DownloadListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Starts over with this store (nullptr: an empty list) and filter; reads the first page.
    void Reset(IArchiveStore* store, const ArchiveFilter& filter);

    const DownloadSummary& At(int row) const { return rows_.at(row); }
    // Why the last read failed; none when it went well.
    const std::optional<ArchiveError>& Error() const { return error_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    IArchiveStore* store_ = nullptr;
    bool shared_ = false; // mark those waiting on this PC
    ArchiveFilter filter_;
    QList<DownloadSummary> rows_;
    bool atEnd_ = true;
    std::optional<ArchiveError> error_;
};

} // namespace zora
