#include "archive/gui/downloadlistmodel.h"

#include "archive/history.h"

#include <QDir>

namespace zora {

void DownloadListModel::Reset(IArchiveStore* store, const ArchiveFilter& filter) {
    beginResetModel();
    store_ = store;
    shared_ = store && store->Shared();
    filter_ = filter;
    rows_.clear();
    error_.reset();
    atEnd_ = store_ == nullptr;
    endResetModel();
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
    return !parent.isValid() && !atEnd_;
}

void DownloadListModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || atEnd_ || !store_)
        return;
    const std::optional<DownloadKey> after = rows_.isEmpty() ? std::nullopt : std::optional(rows_.last().key);
    const ArchiveResult<QList<DownloadSummary>> page = store_->Downloads(filter_, after, kPage);
    if (!page) {
        error_ = page.error();
        atEnd_ = true; // asking again would fail the same way at every scroll
        return;
    }
    atEnd_ = page->size() < kPage;
    if (page->isEmpty())
        return;
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + page->size() - 1));
    rows_ += *page;
    endInsertRows();
}

} // namespace zora
