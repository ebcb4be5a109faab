// The program's log file: one whole line per event from any thread, its size bounded by
// rotation, and the handler that gathers every library's category into it.

#include "platform/logfile.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <vector>

using namespace zora;

namespace {

Q_LOGGING_CATEGORY(lcProbe, "zora.probe", QtInfoMsg)

QStringList linesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What reached the handler the log replaced.
QStringList passedOn;
void Record(QtMsgType, const QMessageLogContext& context, const QString& message) {
    passedOn << QStringLiteral("%1 %2").arg(QLatin1String(context.category), message);
}

LogFileOptions Options(qint64 maxFileBytes = 1024 * 1024, int oldFiles = 3, bool passOn = false) {
    LogFileOptions o;
    o.maxFileBytes = maxFileBytes;
    o.oldFiles = oldFiles;
    o.toTerminal = false;
    o.passOn = passOn;
    return o;
}

} // namespace

class TestLogFile : public QObject {
    Q_OBJECT

private slots:
    void lineFormat_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("line");
        const QDate day(2026, 12, 12);
        const QTime time(9, 5, 7, 45);
        QTest::newRow("warning, UTC")
            << QDateTime(day, time, QTimeZone::utc()) << int(QtWarningMsg) << QStringLiteral("TOUT no answer")
            << QByteArray("2026-12-12T09:05:07.045Z WARN zora.probe TOUT no answer");
        QTest::newRow("error, three hours west, line breaks joined")
            << QDateTime(day, time, QTimeZone(-3 * 3600)) << int(QtCriticalMsg)
            << QStringLiteral("Busy Servidor do histórico indisponível;\n\n a descarga \r\nfoi guardada\n")
            << QByteArray("2026-12-12T09:05:07.045-03:00 ERROR zora.probe Busy Servidor do hist\xc3\xb3rico "
                          "indispon\xc3\xadvel; | a descarga | foi guardada");
        QTest::newRow("information") << QDateTime(day, time, QTimeZone::utc()) << int(QtInfoMsg)
                                     << QStringLiteral("110 Msg")
                                     << QByteArray("2026-12-12T09:05:07.045Z INFO zora.probe 110 Msg");
    }
    void lineFormat() {
        QFETCH(QDateTime, when);
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QByteArray, line);
        QCOMPARE(FormatLogLine(when, QtMsgType(type), "zora.probe", message), line);
    }

    // A message too long for a line of the log is cut, so that one event cannot fill the file.
    void longMessageCut() {
        const QByteArray line = FormatLogLine(QDateTime::currentDateTime(), QtWarningMsg, "zora.probe",
                                              QString(100000, QLatin1Char('x')));
        QVERIFY(line.size() < 2100);
        QVERIFY(line.endsWith("xxx..."));
    }

    // Every message of every category reaches the file once installed; the handler that was
    // there before gets them back when the log goes, and meanwhile only when asked to.
    void installedHandler_data() {
        QTest::addColumn<bool>("passOn");
        QTest::newRow("the log alone") << false;
        QTest::newRow("passed on as well") << true;
    }
    void installedHandler() {
        QFETCH(bool, passOn);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/folder/zora.log"));
        passedOn.clear();
        const QtMessageHandler before = qInstallMessageHandler(Record);
        {
            LogFile log(path, Options(1024 * 1024, 3, passOn));
            log.Install();
            qCWarning(lcProbe).noquote() << "CODE a warning";
            qCInfo(lcProbe).noquote() << "INFO an event";
            qCDebug(lcProbe) << "not wanted: debug is off for our categories";
            QVERIFY(!log.Failing());
        }
        qCWarning(lcProbe).noquote() << "AFTER the log is gone";
        qInstallMessageHandler(before);

        const QStringList lines = linesOf(path);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(QStringLiteral(" WARN zora.probe CODE a warning")));
        QVERIFY(lines.at(1).endsWith(QStringLiteral(" INFO zora.probe INFO an event")));
        QStringList expected;
        if (passOn)
            expected << QStringLiteral("zora.probe CODE a warning")
                     << QStringLiteral("zora.probe INFO an event");
        expected << QStringLiteral("zora.probe AFTER the log is gone");
        QCOMPARE(passedOn, expected);
    }

    // Past its size the file moves to .1, the older ones up, the oldest is dropped: what is left
    // is the newest lines, in order, none lost between the files and none over the bound.
    void rotation() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zora.log"));
        LogFile log(path, Options(1000, 2));
        for (int i = 0; i < 100; ++i)
            log.Write(QtWarningMsg, "zora.probe", QStringLiteral("LINE %1").arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(!QFile::exists(path + QStringLiteral(".3")));
        QStringList kept;
        for (const QString& file : {path + QStringLiteral(".2"), path + QStringLiteral(".1"), path}) {
            QVERIFY2(QFileInfo(file).size() <= 1000, qPrintable(file));
            if (file != path) // filled before it moved on
                QVERIFY2(QFileInfo(file).size() > 900, qPrintable(file));
            kept += linesOf(file);
        }
        QVERIFY(kept.size() > 30 && kept.size() < 100);
        for (int k = 0; k < kept.size(); ++k)
            QVERIFY2(kept.at(k).endsWith(
                         QStringLiteral("LINE %1").arg(100 - kept.size() + k, 3, 10, QLatin1Char('0'))),
                     qPrintable(kept.at(k)));
    }

    // A log that cannot be written says so and the program goes on.
    void unwritableLog() {
        QTemporaryDir dir;
        LogFile log(dir.path(), Options()); // a folder where the file should be
        log.Write(QtWarningMsg, "zora.probe", QStringLiteral("LOST"));
        QVERIFY(log.Failing());
        LogFile good(dir.filePath(QStringLiteral("zora.log")), Options());
        good.Write(QtWarningMsg, "zora.probe", QStringLiteral("KEPT"));
        QVERIFY(!good.Failing());
    }

    // Lines from several threads at once, rotating as they go: each line whole, none lost.
    void concurrentWriters() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zora.log"));
        constexpr int kThreads = 4, kLines = 300;
        {
            LogFile log(path, Options(8 * 1024, 200));
            log.Install();
            std::vector<std::unique_ptr<QThread>> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back(QThread::create([t] {
                    for (int i = 0; i < kLines; ++i)
                        qCWarning(lcProbe).noquote()
                            << QStringLiteral("T%1 line %2 of the writer").arg(t).arg(i);
                }));
                threads.back()->start();
            }
            for (auto& thread : threads)
                QVERIFY(thread->wait(60000));
        }
        static const QRegularExpression whole(
            QStringLiteral("^\\S+ WARN zora\\.probe T(\\d) line (\\d+) of the writer$"));
        std::vector<int> next(kThreads, 0);
        int total = 0;
        QStringList files = QDir(dir.path()).entryList({QStringLiteral("zora.log*")}, QDir::Files);
        std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
            const auto n = [](const QString& f) {
                return f == QStringLiteral("zora.log") ? 0 : f.mid(9).toInt();
            };
            return n(a) > n(b); // oldest first
        });
        for (const QString& file : files) {
            for (const QString& line : linesOf(dir.filePath(file))) {
                const QRegularExpressionMatch m = whole.match(line);
                QVERIFY2(m.hasMatch(), qPrintable(line));
                const int t = m.captured(1).toInt();
                QCOMPARE(m.captured(2).toInt(), next[std::size_t(t)]++);
                ++total;
            }
        }
        QCOMPARE(total, kThreads * kLines);
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "test_logfile.moc"
