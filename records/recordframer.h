#pragma once
// Cuts the record stream of one download into 29-character records. The stream is taken as a
// whole: what is handed out does not depend on where the serial clusters end, because every
// decision waits until the bytes it needs have arrived.
//
// In step, at every place where a record would start:
//  - "F" ends the stream; nothing after it is read;
//  - ":" and "N" in the third and fourth places mark a 10-character lead-in, dropped; the
//    record that follows it is taken with it, or the end marker (an empty memory sent with a
//    lead-in);
//  - otherwise CR and LF are stray line ends (the one after the record total, for instance):
//    skipped;
//  - otherwise the next 29 characters are a record when they end in CR LF and hold no other LF.
// A record that does not end in CR LF means a byte was lost, added or changed: the framer has
// lost its step. It finds it again at the next place where a record can start, that is right
// after a CR or an LF, or where the damaged record's own length ends (a changed LF), and only
// where what follows is a whole record or the end marker. Everything from the damaged record's
// start to that place is handed out raw as one damaged piece; the records after it are framed
// as usual. So one byte dropped, added or changed costs at most the records it touches, with
// two exceptions: a byte that becomes an "F" where a record may start is the end marker, and a
// byte added right before the end marker hides it (the records are all there; Flush() hands
// the rest out when the line has gone quiet).
//
// A damaged piece that finds no record after it is cut every kMaxDamagedPiece bytes, so that
// noise on the line cannot fill the memory.
//
// Main thread only (the receive poll); no locking.

#include <QByteArray>
#include <QList>

namespace zora {

class RecordFramer {
public:
    static constexpr qsizetype kMaxDamagedPiece = 4096;

    // Forgets everything held and every count: a new stream starts.
    void Reset();

    struct DamagedPiece {
        QByteArray bytes;      // as received, from where the damaged record started
        int recordsBefore = 0; // records of this stream handed out before this piece
    };

    struct Result {
        QList<QByteArray> records;   // intact records, in order; store them before finishing
        QList<DamagedPiece> damaged; // in order; none of their bytes is in a record
        bool endSeen = false;        // true in the one call that met the end marker
    };

    // Any bytes of the stream, from the first after the record total (its line end may come
    // with them) to the end marker, cut anywhere. Once the end has been seen, further bytes
    // are ignored until Reset().
    Result Feed(const QByteArray& bytes);

    // The line has gone quiet for good (time-out, line cut): whatever is held, a record begun
    // or a damaged piece, is handed out as one damaged piece. Framing starts afresh after it.
    Result Flush();

    bool Ended() const { return ended_; }
    // Bytes received and held, neither handed out nor dropped yet.
    qsizetype PendingSize() const { return buffer_.size(); }
    // Since Reset(): intact records and damaged pieces handed out.
    int RecordCount() const { return records_; }
    int DamagedCount() const { return damaged_; }

private:
    enum class Verdict { NeedMore, End, Record, Bad, LineEnd };
    struct Judgement {
        Verdict verdict = Verdict::NeedMore;
        qsizetype leadIn = 0; // characters before the record
    };
    Judgement Judge(qsizetype at) const;
    void Run(Result& result);
    bool FindStep(Result& result, qsizetype& pos);
    void HandOutDamaged(Result& result, qsizetype from, qsizetype length);

    // Held bytes: in step they start where a record would start, out of step with the damaged
    // piece. The two offsets below index into them.
    QByteArray buffer_;
    bool inStep_ = true;
    qsizetype scanFrom_ = 0;   // out of step: the next place to try as a record start
    qsizetype damagedEnd_ = 0; // out of step: where the damaged record's own length ends
    bool ended_ = false;
    int records_ = 0;
    int damaged_ = 0;
};

// A piece of a record stream: where its first byte stands, and its length.
struct StreamSpan {
    qsizetype offset = 0;
    qsizetype length = 0;
};

// The records of a whole stream as the receive poll framed it piece by piece, given the pieces
// that arrived with line errors (`setAside`, in stream order), which the poll kept out of the
// framer after handing out what it held. The same records, whatever the clusters were.
QList<QByteArray> FrameWholeStream(const QByteArray& stream, const QList<StreamSpan>& setAside);

} // namespace zora
