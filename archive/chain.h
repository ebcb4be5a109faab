#pragma once
// The archive's chain. Every download and every report kept gets an entry, in the order they
// were kept: the row's digest (SHA-256 of its canonical content) and a link, SHA-256 of the
// entry before's link followed by this digest (the first entry follows 32 zero bytes). A row
// changed, removed or added by hand afterwards no longer matches its entry, or has none, or
// breaks the link after it; and the last link, the head, changes with anything before it, so a
// head written down once vouches for everything kept until then.
//
// Which fields make a row's canonical content is each store's own, in one place each: the file's
// in sqlitestore.cpp (computed by the program), the server's in its views (computed by the
// server). docs/ARCHITECTURE.md spells both out so that an auditor can recompute them. Here: the
// encoding both use, the link, and the walk that judges a chain.

#include "records/downloadlog.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QList>
#include <QString>

namespace zora {

enum class ChainItem : int { Download = 1, Report = 2 };

// A row's canonical content, hashed as it is written. Every value is one field: its length as 4
// bytes big-endian, then its bytes. An integer is its 8 bytes big-endian (two's complement), a
// text its UTF-8 bytes, a byte string itself; NULL is the length FF FF FF FF and no bytes.
class CanonicalDigest {
public:
    void Int(qint64 value);
    void Bytes(QByteArrayView value);
    void Text(const QString& value) { Bytes(value.toUtf8()); }
    void Null();
    QByteArray Result() { return hash_.result(); }

private:
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

// SHA-256 of `previous` followed by `digest`.
QByteArray ChainLink(const QByteArray& previous, const QByteArray& digest);
// What the first entry follows: 32 zero bytes.
QByteArray ChainStart();

// An entry as the chain's table holds it.
struct ChainEntry {
    qint64 seq = 0; // 1, 2, 3, ... in the order kept
    ChainItem item = ChainItem::Download;
    qint64 id = 0;
    QByteArray digest, link;
    bool atUpgrade = false; // made when the chain was first built over rows kept before it
};

// A row as it is now, with its digest computed afresh.
struct ChainRow {
    ChainItem item = ChainItem::Download;
    qint64 id = 0;
    qint64 download = 0; // a report's download; a download's own id
    QByteArray digest;
};

// The chain's last entry as its one-row head table holds it.
struct ChainHead {
    qint64 seq = 0;
    QByteArray link;
};

struct ChainFault {
    enum class What {
        Altered,      // the row no longer has the content its entry vouches for
        Removed,      // the entry is there, the row is not
        EntryRemoved, // entries are missing before this one (their rows with them, or not)
        OutOfPlace,   // the entry does not follow the one before it: put in by hand, or changed
        Unchained,    // a row without an entry: put in by hand
        HeadMismatch, // the last entries do not end where the head says: entries removed or added
    };
    What what = What::Altered;
    ChainItem item = ChainItem::Download;
    qint64 id = 0;       // the download's or report's number (none for HeadMismatch)
    qint64 download = 0; // a report's download, when its row is there
    qint64 seq = 0;      // the entry's place in the chain
};

// What a walk over one store's chain found.
struct ChainVerdict {
    DownloadKey::Origin origin = DownloadKey::Origin::Local;
    int downloads = 0, reports = 0; // rows whose entries were walked
    qint64 length = 0;              // entries
    QByteArray head;                // the last link (ChainStart() for an empty chain)
    int fromUpgrade = 0;            // entries made when the chain was built over older rows
    QList<ChainFault> faults;       // the first few, in chain order, then rows without an entry
    int faultCount = 0;             // all of them
    bool Intact() const { return faultCount == 0; }
};

// Walks `entries` (ordered by seq) against the rows as they are now and the head.
ChainVerdict WalkChain(const QList<ChainEntry>& entries, const QList<ChainRow>& rows, const ChainHead& head);

} // namespace zora
