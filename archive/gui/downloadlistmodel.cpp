/*
 * A table model that lists kept downloads one page at a time through the archive. Reset starts a
 * new list and asks for its first page. Each later fetchMore asks for the page after the last row
 * held. Answers run Take on the model's thread, and each carries the generation it was asked
 * under. Answers from a list that was reset in the meantime are dropped. Paging stops at a short
 * page or a read error, and the error is kept for the view.
 */
#include "archive/gui/downloadlistmodel.h"

#include "archive/downloadarchive.h"
#include "archive/history.h"

#include <QDir>

namespace zora {

void DownloadListModel::Reset(DownloadArchive* archive, const ArchiveFilter& filter) {
    beginResetModel();
    archive_ = archive;
    // The waiting mark in the computer column means something only for a shared archive, so this
    // flag is recomputed on every reset.
    shared_ = archive && archive->Shared();
    filter_ = filter;
    rows_.clear();
    error_.reset();
    unreached_.reset();
    // With no archive there is nothing to fetch, so the list is already at its end and stays
    // empty.
    atEnd_ = archive_ == nullptr;
    loading_ = false;
    anyPage_ = false;
    // Bumping the generation makes any page already asked for under the previous filter arrive
    // stale.
    ++generation_;
    endResetModel();
    // The first page is asked for here rather than waiting for the view to ask.
    if (canFetchMore({}))
        fetchMore({});
}

int DownloadListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int DownloadListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const DownloadSummary& d = rows_.at(index.row());
    if (role == Qt::TextAlignmentRole && index.column() == ColTests)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // display only: a tool tip would take the instrument's texts for markup
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColWhen:
        return LocalTimeText(d.startedUtc, d.utcOffsetSeconds);
    case ColComputer:
        return ComputerText(d.computer, shared_ && d.waiting);
    case ColInstrument:
        return InstrumentText(d.model, d.serial);
    case ColTests:
        // Received over announced tests, so 12/15 shows that three announced tests never arrived.
        return QStringLiteral("%1/%2").arg(d.received).arg(d.announced);
    case ColOutcome:
        return OutcomeText(d.outcome);
    case ColReport:
        return d.lastReportPath.isEmpty() ? QStringLiteral("(não salvo)") : QDir::toNativeSeparators(d.lastReportPath);
    default:
        return {};
    }
}

QVariant DownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColWhen:
        return QStringLiteral("Data/hora");
    case ColComputer:
        return QStringLiteral("Computador");
    case ColInstrument:
        return QStringLiteral("Equipamento");
    case ColTests:
        return QStringLiteral("Testes");
    case ColOutcome:
        return QStringLiteral("Situação");
    case ColReport:
        return QStringLiteral("Relatório");
    default:
        return {};
    }
}

bool DownloadListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !atEnd_ && !loading_;
}

void DownloadListModel::fetchMore(const QModelIndex& parent) {
    // loading_ allows one page in flight at a time. A view that asks again while one is loading
    // gets nothing.
    if (!canFetchMore(parent) || !archive_)
        return;
    // The next page is asked for by the last row's key, not by offset. On the first page there is
    // no key.
    const std::optional<DownloadKey> after = rows_.isEmpty() ? std::nullopt : std::optional(rows_.last().key);
    loading_ = true;
    emit PageAsked();
    const quint64 generation = generation_;
    archive_->Read<Page>(
        this,
        [filter = filter_, after](IArchiveStore& store) {
            Page page{store.Downloads(filter, after, kPage), std::nullopt};
            page.unreached = store.Unreached();
            return page;
        },
        [this, generation](const Page& page) {
            if (generation == generation_) // not a list started over since
                Take(page);
        });
}

void DownloadListModel::Take(const Page& page) {
    loading_ = false;
    // first is true only for the first answer after a reset, so the view can tell a fresh list
    // from an added page.
    const bool first = !std::exchange(anyPage_, true);
    unreached_ = page.unreached;
    if (!page.rows) {
        error_ = page.rows.error();
        atEnd_ = true; // asking again would fail the same way at every scroll
    } else {
        // A page shorter than kPage means the store has nothing after it.
        atEnd_ = page.rows->size() < kPage;
        if (!page.rows->isEmpty()) {
            // The new rows take the places after the existing ones. With 50 rows and 20 arriving,
            // they are 50 through 69.
            beginInsertRows({}, int(rows_.size()), int(rows_.size() + page.rows->size() - 1));
            rows_ += *page.rows;
            endInsertRows();
        }
    }
    emit PageArrived(first);
}

} // namespace zora
