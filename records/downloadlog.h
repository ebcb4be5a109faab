#pragma once
// What one download leaves behind besides its report: when and from which instrument it came,
// how it ended, the record stream exactly as it arrived and its records. The session controller
// fills a DownloadLog as the download runs and hands it, when the download ends, to the
// IDownloadRecorder it was given (the program's archive); every report written for it follows.
// Main thread only.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace zora {

enum class DownloadOutcome : int {
    Complete = 1,       // the end marker came after every announced record
    FewerThanAnnounced, // the end marker came early
    TimedOut,           // the instrument never answered, or went silent before sending records
    InvalidTotal,       // the answer to "D" was not a count: nothing could be told apart
    LineLost,           // the stream stopped part-way (silence or line errors after records)
    Interrupted,        // the communication was ended while the transfer ran
};

// A piece of the record stream that could not be framed into records: kept as it arrived.
struct StreamFault {
    qint64 streamOffset = 0; // where its first byte stands in rawStream
    QByteArray bytes;
    int lineErrors = 0;      // line errors the serial port reported on it (0: framing lost)
    int recordsBefore = 0;   // records of the stream framed before it

    friend bool operator==(const StreamFault&, const StreamFault&) = default;
};

struct DownloadLog {
    QDateTime startedUtc, endedUtc;
    int utcOffsetSeconds = 0; // the PC's offset from UTC when the download started
    QString dateTyped;        // the date window's text, dd/mm/yyyy
    QString portName;
    QByteArray identAnswer; // the identification answer verbatim
    QByteArray model, serial, software, hardware;
    QByteArray totalAnswer; // the answer to "D" verbatim
    int announced = 0;
    DownloadOutcome outcome = DownloadOutcome::Interrupted;
    QByteArray rawStream;   // every piece of the record stream as taken, lead-in and end included
    QList<QByteArray> records; // the 29-byte records in arrival order, numbered from 1
    // Stamped by the archive when the download is kept (empty until then): a unique id made
    // on this PC, so that sending it to a shared archive twice keeps it once; the PC and the
    // operating system's user.
    QString uid;
    QString computer, osUser;
    QList<StreamFault> faults; // damaged pieces, in arrival order
};

// A report file written for an archived download.
struct ReportWrite {
    QString path;
    QDateTime writtenUtc;
    QByteArray bytes;
};

// Where a kept download is: the archive that keeps it and its number there. A PC with a shared
// archive holds two: its own file, where every download waits until it is sent, and the server.
struct DownloadKey {
    enum class Origin : quint8 { Local, Server };
    Origin origin = Origin::Local;
    qint64 id = 0;

    friend bool operator==(const DownloadKey&, const DownloadKey&) = default;
};

class IDownloadRecorder {
public:
    virtual ~IDownloadRecorder() = default;
    // Keeps a finished download; its key for the reports that follow, or none when it could not
    // be kept (the recorder tells the operator itself). Never blocks the download for long.
    virtual std::optional<DownloadKey> DownloadEnded(const DownloadLog& log) = 0;
    virtual void ReportWritten(const DownloadKey& download, const ReportWrite& report) = 0;
};

} // namespace zora
