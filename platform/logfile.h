#pragma once
// The program's log: what a support person needs to know after a failure in the field (a
// report of the serial component, a time-out of a communication, a failed archive or server
// operation), written by each library through its own logging category (zora.serial,
// zora.session, zora.archive, ...) and gathered here into one plain-text file, and onto the
// terminal when the program was started from one.
//
// One line per event, in UTF-8:
//   2026-12-12T09:05:07.123-03:00 WARN zora.session TOUT no answer to state 17 ...
// the local time with milliseconds and its offset, the level, the category, then the message,
// whose first word is the event's code (the serial component's place, "TOUT", an archive
// error's cause). Line breaks inside a message are written as " | ".
//
// The file is bounded: when a line would take it past maxFileBytes it becomes <file>.1, the
// older ones move up to <file>.<oldFiles>, and the oldest is dropped.
//
// Never logged: a password, the records, a report's bytes. What goes in is codes, counts,
// names of files and ports, and the database's or the system's own words.
//
// Threading: messages may come from any thread at any time; one lock keeps each line whole and
// a rotation single. Install() and the destructor run on one thread (the main thread).

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace zora {

// ZORA_LOG when set (a file path), else zora.log in the application data folder. Call once the
// application's name is set: the folder is named after it.
QString LogPath();

// Whether the process's standard error is a terminal.
bool StderrIsTerminal();

struct LogFileOptions {
    qint64 maxFileBytes = 1024 * 1024;
    int oldFiles = 3;
    bool toTerminal = StderrIsTerminal();
    // Every message is also handed to the handler that was installed before this log (a test's
    // own, which counts and shows messages), as if the log were not there.
    bool passOn = false;
};

class LogFile {
public:
    // The file's folder is made at the first line if missing.
    explicit LogFile(QString path, LogFileOptions options = {});
    // Uninstalls the log if it is installed: the handler it replaced is back.
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Makes this log the process's message handler. One log at a time.
    void Install();

    // Writes one line as the handler does.
    void Write(QtMsgType type, const char* category, const QString& message);

    const QString& Path() const { return path_; }
    // Whether the last line could not be written to the file (the folder is not writable, the
    // disk is full); the terminal still gets it.
    bool Failing() const;

private:
    friend struct LogFileHandler;
    void WriteLocked(const QByteArray& line);
    void RotateLocked();

    const QString path_;
    const LogFileOptions options_;
    bool failing_ = false; // guarded by the log's lock
    bool installed_ = false;
};

// One line as the log writes it, without its line end.
QByteArray FormatLogLine(const QDateTime& when, QtMsgType type, const char* category, const QString& message);

} // namespace zora
