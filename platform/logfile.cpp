#include "platform/logfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>

namespace zora {

struct LogFileHandler {
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
};

namespace {

// Guards the installed log, the handler it replaced and every write to a log's file.
QMutex& LogLock() {
    static QMutex lock;
    return lock;
}
LogFile* installedLog = nullptr;
QtMessageHandler previousHandler = nullptr;
// A message raised while this thread writes a line (the file layer warning, say) must not wait
// for the lock it holds.
thread_local bool writingLine = false;

constexpr qsizetype kMaxMessageChars = 2000;

const char* LevelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
        return "ERROR";
    case QtFatalMsg:
        return "FATAL";
    }
    return "?";
}

void ToStderr(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

QString LogPath() {
    const QString chosen = qEnvironmentVariable("ZORA_LOG");
    if (!chosen.isEmpty())
        return chosen;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("zora.log"));
}

QByteArray FormatLogLine(const QDateTime& when, QtMsgType type, const char* category,
                         const QString& message) {
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    QString text = message.trimmed();
    text.replace(lineBreaks, QStringLiteral(" | "));
    if (text.size() > kMaxMessageChars)
        text = text.left(kMaxMessageChars) + QStringLiteral("...");
    const QString stamp = when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
    return stamp.toUtf8() + ' ' + LevelName(type) + ' ' + (category ? category : "default") + ' ' +
           text.toUtf8();
}

LogFile::LogFile(QString path, LogFileOptions options) : path_(std::move(path)), options_(options) {}

LogFile::~LogFile() {
    if (!installed_)
        return;
    QMutexLocker lock(&LogLock());
    qInstallMessageHandler(previousHandler);
    installedLog = nullptr;
    previousHandler = nullptr;
}

void LogFile::Install() {
    QMutexLocker lock(&LogLock());
    Q_ASSERT(!installedLog);
    installedLog = this;
    installed_ = true;
    previousHandler = qInstallMessageHandler(&LogFileHandler::Handle);
}

bool LogFile::Failing() const {
    QMutexLocker lock(&LogLock());
    return failing_;
}

void LogFile::Write(QtMsgType type, const char* category, const QString& message) {
    QMutexLocker lock(&LogLock());
    WriteLocked(FormatLogLine(QDateTime::currentDateTime(), type, category, message));
}

void LogFile::WriteLocked(const QByteArray& line) {
    writingLine = true;
    if (options_.toTerminal)
        ToStderr(line);
    const QFileInfo info(path_);
    if (info.exists() && info.size() > 0 && info.size() + line.size() + 2 > options_.maxFileBytes)
        RotateLocked();
    // opened for each line: another program's rotation, or the file deleted by hand, is followed
    QFile file(path_);
    bool opened = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    if (!opened && QDir().mkpath(info.absolutePath()))
        opened = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    const bool written = opened && file.write(line + '\n') == line.size() + 1 && file.flush();
    if (!written && !failing_ && !options_.toTerminal)
        ToStderr("zora: the log " + QFile::encodeName(path_) +
                 " cannot be written: " + file.errorString().toUtf8());
    failing_ = !written;
    writingLine = false;
}

void LogFile::RotateLocked() {
    const auto numbered = [this](int n) { return path_ + QLatin1Char('.') + QString::number(n); };
    if (options_.oldFiles > 0) {
        QFile::remove(numbered(options_.oldFiles));
        for (int n = options_.oldFiles - 1; n >= 1; --n)
            QFile::rename(numbered(n), numbered(n + 1));
        if (QFile::rename(path_, numbered(1)))
            return;
    }
    // kept open by another program, or no old files kept: begin again rather than grow unbounded
    QFile file(path_);
    if (!file.resize(0))
        QFile::remove(path_);
}

void LogFileHandler::Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QtMessageHandler passTo = nullptr;
    if (writingLine) {
        // this thread holds the lock: what it guards can be read
        passTo = previousHandler;
        if (!passTo)
            ToStderr(FormatLogLine(QDateTime::currentDateTime(), type, context.category, message));
    } else {
        // stamped under the lock: the file's lines stand in the order of their times
        QMutexLocker lock(&LogLock());
        if (!installedLog || installedLog->options_.passOn)
            passTo = previousHandler;
        if (installedLog)
            installedLog->WriteLocked(FormatLogLine(QDateTime::currentDateTime(), type, context.category, message));
    }
    if (passTo)
        passTo(type, context, message);
}

} // namespace zora
