/*
 * Implements the chain's encoding, its link and the walk that judges it. CanonicalDigest frames
 * each value with a 4-byte length before hashing it. ChainLink hashes the previous link with a
 * digest, starting from ChainStart. WalkChain indexes the current rows by item and id, then
 * follows the entries in order. For each entry it compares sequence, row presence, digest and
 * link, and it checks the head last. Rows that no entry reached are reported after the chain-order
 * faults.
 */
#include "archive/chain.h"

#include <QHash>
#include <QtEndian>

#include <utility>

namespace zora {

namespace {

// A walk names the first faults; a chain rewritten wholesale would otherwise fill the message.
constexpr qsizetype kFaultsNamed = 20;

} // namespace

// An integer is framed like any other field: a length of 8, then the value, 12 bytes in all.
// Int(1) hashes 00 00 00 08 followed by seven zero bytes and 01.
void CanonicalDigest::Int(qint64 value) {
    char field[12];
    qToBigEndian<quint32>(8, field);
    qToBigEndian<qint64>(value, field + 4);
    hash_.addData(QByteArrayView(field, sizeof field));
}

void CanonicalDigest::Bytes(QByteArrayView value) {
    char length[4];
    qToBigEndian<quint32>(quint32(value.size()), length);
    hash_.addData(QByteArrayView(length, sizeof length));
    hash_.addData(value);
}

// The length marker alone, with no bytes after it, so a NULL is hashed differently from a value of
// length 0.
void CanonicalDigest::Null() {
    hash_.addData(QByteArrayView("\xFF\xFF\xFF\xFF", 4));
}

QByteArray ChainLink(const QByteArray& previous, const QByteArray& digest) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(previous);
    h.addData(digest);
    return h.result();
}

QByteArray ChainStart() {
    return QByteArray(32, '\0');
}

ChainVerdict WalkChain(const QList<ChainEntry>& entries, const QList<ChainRow>& rows, const ChainHead& head) {
    ChainVerdict v;
    // A later row with the same item and id replaces the earlier one here, so the earlier row
    // stays unchained and is reported as Unchained.
    QHash<std::pair<int, qint64>, qsizetype> byKey;
    byKey.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        byKey.insert({int(rows.at(i).item), rows.at(i).id}, i);
    QList<bool> chained(rows.size(), false);
    // Every fault is counted, but only the first kFaultsNamed are kept in the list.
    auto fault = [&v](ChainFault::What what, ChainItem item, qint64 id, qint64 download, qint64 seq) {
        ++v.faultCount;
        if (v.faults.size() < kFaultsNamed)
            v.faults.append({what, item, id, download, seq});
    };

    QByteArray previous = ChainStart();
    qint64 expected = 1;
    for (const ChainEntry& e : entries) {
        const auto at = byKey.constFind({int(e.item), e.id});
        // The download is filled in only when the entry's row still exists, so faults about a
        // missing row carry 0.
        const qint64 download = at == byKey.cend() ? 0 : rows.at(*at).download;
        // Sequences 1, 2, 5 give a gap at 5. Expected then becomes 6, so the fault is reported
        // once and does not repeat for every later entry.
        const bool gap = e.seq != expected;
        if (gap)
            fault(ChainFault::What::EntryRemoved, e.item, e.id, download, e.seq);
        if (at == byKey.cend()) {
            fault(ChainFault::What::Removed, e.item, e.id, 0, e.seq);
        } else {
            chained[*at] = true;
            ++(e.item == ChainItem::Download ? v.downloads : v.reports);
            if (rows.at(*at).digest != e.digest)
                fault(ChainFault::What::Altered, e.item, e.id, download, e.seq);
        }
        // after a gap the link cannot follow: the gap is the fault, not this entry
        if (!gap && ChainLink(previous, e.digest) != e.link)
            fault(ChainFault::What::OutOfPlace, e.item, e.id, download, e.seq);
        if (e.atUpgrade)
            ++v.fromUpgrade;
        // The next link is checked against the stored link, not a recomputed one, so one bad entry
        // faults only itself and not everything after it.
        previous = e.link;
        expected = e.seq + 1;
    }
    v.length = entries.size();
    v.head = previous;
    // For an empty chain, expected stays 1 and previous stays ChainStart(), so the head must hold
    // seq 0 and 32 zero bytes.
    if (head.seq != expected - 1 || head.link != previous)
        fault(ChainFault::What::HeadMismatch, ChainItem::Download, 0, 0, head.seq);
    // These rows have no place in the chain, so their faults carry seq 0 and come after all the
    // chain-order faults.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!chained.at(i))
            fault(ChainFault::What::Unchained, rows.at(i).item, rows.at(i).id, rows.at(i).download, 0);
    }
    return v;
}

} // namespace zora
