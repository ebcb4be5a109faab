#pragma once
// Cuts the record stream of one download into 29-character records. The stream is taken as a
// whole: the records returned do not depend on where the serial clusters end.
//
// At every place where a record would start:
//  - "F" ends the stream; nothing after it is read;
//  - ":" and "N" in the third and fourth places mark a 10-character lead-in, dropped; the
//    record that follows it is taken as it comes.
// A record start is held back until its first four characters have arrived, so that the
// lead-in is recognised however the clusters are cut.
//
// Main thread only (the receive poll); no locking.

#include <QByteArray>
#include <QList>

namespace zora {

class RecordFramer {
public:
    void Reset();

    struct Result {
        QList<QByteArray> records; // complete records, in order; store them before finishing
        bool endSeen = false;      // true in the one call that met the end marker
    };

    // One taken cluster. Once the end has been seen, further pieces are ignored until Reset().
    Result Feed(const QByteArray& piece);

    bool Ended() const { return ended_; }
    // Characters of a record started but not yet complete.
    qsizetype PendingSize() const { return record_.size(); }

private:
    QByteArray record_;        // characters of the record being assembled, from its start
    int leadInLeft_ = 0;       // lead-in characters still to drop
    bool startJudged_ = false; // the lead-in test has been made for the record in record_
    bool ended_ = false;
};

} // namespace zora
