// Why a port did not open, as the operator reads it: the real port component opens a real
// device in a child process, the one with no rights running as an unprivileged user, and
// the reason and the advice come from the error the system gave.
//
// The unprivileged child runs from a copy of this program in a folder of its own that every
// user may enter: the build folder may sit in a checkout only its owner can enter (root's home).

#include "pty.h"
#include "serial/openfailuretext.h"
#include "serial/serialport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace zora;

namespace {

constexpr char kProbe[] = "--probe";
constexpr uid_t kNobody = 65534; // Debian's "nobody" and "nogroup"

// The child's side: opens the port with the component and prints what the operator would
// read, after the kind as a number on the first line.
int Probe(const char* port) {
    TSerialPort serial;
    serial.SetCommPort(QString::fromLocal8Bit(port));
    serial.SetActive(true);
    const serialdev::OpenFailure failure = serial.LastOpenFailure();
    std::printf("%d\n%s\n", int(failure.kind), DescribeOpenFailure(failure).toUtf8().constData());
    serial.SetActive(false);
    return 0;
}

struct ProbeResult {
    int kind = -1;
    QString text;
};

// A copy of this program that an unprivileged user may run, in a new folder of /tmp (not of
// TMPDIR, which may itself be private), both open to every user. Empty with `why` set when it
// could not be made.
QString ProbeCopy(const QTemporaryDir& folder, QString* why) {
    const QString copy = folder.filePath(QStringLiteral("probe"));
    constexpr auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (!folder.isValid() || !QFile::setPermissions(folder.path(), open)) {
        *why = QStringLiteral("no folder for the probe under %1").arg(folder.path());
        return {};
    }
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy) || !QFile::setPermissions(copy, open)) {
        *why = QStringLiteral("could not copy the probe to %1").arg(copy);
        return {};
    }
    return copy;
}

// The sanitizers' options with every suppressions file they name copied beside the probe, where
// the unprivileged child may read it; a file it cannot read stops a sanitized child at start.
QProcessEnvironment ProbeEnvironment(const QTemporaryDir& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    static const QRegularExpression named(QStringLiteral("suppressions=([^:]+)"));
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QString key = QString::fromLatin1(name);
        QString options = env.value(key);
        const QRegularExpressionMatch m = named.match(options);
        if (!m.hasMatch())
            continue;
        const QString copy = folder.filePath(key + QStringLiteral(".supp"));
        if (QFile::copy(m.captured(1), copy))
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        env.insert(key, options.replace(m.capturedStart(1), m.capturedLength(1), copy));
    }
    return env;
}

ProbeResult RunProbe(const QString& port, bool unprivileged) {
    QProcess child;
    QTemporaryDir folder(QStringLiteral("/tmp/zora-probe-XXXXXX")); // outlives the child
    QString program = QCoreApplication::applicationFilePath();
    if (unprivileged) {
        QString why;
        program = ProbeCopy(folder, &why);
        if (program.isEmpty())
            return {-1, why};
        child.setWorkingDirectory(folder.path());
        child.setProcessEnvironment(ProbeEnvironment(folder));
        child.setChildProcessModifier([] {
            // all or nothing: a child still root would open the device and pass for the wrong reason
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(3);
        });
    }
    child.start(program, {QString::fromLatin1(kProbe), port});
    if (!child.waitForFinished(30000))
        return {-1, QStringLiteral("the probe did not end: %1").arg(child.errorString())};
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return {-1, QStringLiteral("the probe failed (exit %1): %2")
                        .arg(child.exitCode())
                        .arg(QString::fromLocal8Bit(child.readAllStandardError()).trimmed())};
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    return {out.section(QLatin1Char('\n'), 0, 0).toInt(), out.section(QLatin1Char('\n'), 1).trimmed()};
}

QString GroupName(gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}

} // namespace

class TestOpenFailure : public QObject {
    Q_OBJECT

private slots:
    // An open that works clears the last failure, so an old reason is never shown again.
    // First of the suite: the ThreadSanitizer build refuses a thread started after a fork.
    void successClearsTheFailure() {
        test::PseudoTerminal pty;
        QVERIFY(pty.IsValid());
        TSerialPort serial;
        serial.SetCommPort(QStringLiteral("/dev/ttyUSB-zora-not-plugged"));
        serial.SetActive(true);
        QCOMPARE(serial.LastOpenFailure().kind, serialdev::OpenFailureKind::Missing);
        serial.SetCommPort(pty.SlavePath());
        serial.SetActive(true);
        QVERIFY(serial.Active());
        QCOMPARE(serial.LastOpenFailure().kind, serialdev::OpenFailureKind::None);
        QVERIFY(DescribeOpenFailure(serial.LastOpenFailure()).isEmpty());
        serial.SetActive(false);
    }

    void reasonAndAdvice_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("permission denied")
            << "denied" << int(serialdev::OpenFailureKind::AccessDenied)
            << QStringList{"Sem permissão para abrir", "precisa pertencer ao grupo",
                           "saia da sessão e entre de novo"};
        QTest::newRow("held by another program")
            << "busy" << int(serialdev::OpenFailureKind::Busy)
            << QStringList{"está em uso por outro programa", "Feche o outro programa"};
        QTest::newRow("adapter not connected")
            << "missing" << int(serialdev::OpenFailureKind::Missing)
            << QStringList{"não foi encontrada", "O adaptador não está conectado"};
    }
    void reasonAndAdvice() {
        QFETCH(QString, how);
        QFETCH(int, kind);
        QFETCH(QStringList, said);
        test::PseudoTerminal pty;
        QVERIFY(pty.IsValid());
        QString port = pty.SlavePath();
        int holder = -1; // another program's descriptor, locked as serial programs lock a port
        auto release = qScopeGuard([&] {
            if (holder >= 0)
                ::close(holder);
        });
        bool unprivileged = false;
        if (how == "missing") {
            port = QStringLiteral("/dev/ttyUSB-zora-not-plugged");
        } else if (how == "busy") {
            // no thread of ours may run when the probe forks, so no component holds it here
            holder = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(holder >= 0);
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        } else if (::geteuid() == 0) {
            // as on a stock system: the adapter belongs to a group the user is not in
            const group* dialout = ::getgrnam("dialout");
            QVERIFY2(dialout, "no group dialout on this system");
            const QByteArray path = port.toLocal8Bit();
            QCOMPARE(::chown(path.constData(), 0, dialout->gr_gid), 0);
            QCOMPARE(::chmod(path.constData(), 0660), 0);
            unprivileged = true;
        } else {
            QCOMPARE(::chmod(port.toLocal8Bit().constData(), 0), 0);
        }
        const ProbeResult result = RunProbe(port, unprivileged);
        QVERIFY2(result.kind >= 0, qPrintable(result.text));
        QCOMPARE(result.kind, kind);
        for (const QString& words : said)
            QVERIFY2(result.text.contains(words), qPrintable(result.text));
        QVERIFY2(result.text.contains(how == "missing" ? port : pty.SlavePath()), qPrintable(result.text));
        if (how == "denied") {
            struct stat st {};
            QCOMPARE(::stat(port.toLocal8Bit().constData(), &st), 0);
            const QString group = GroupName(st.st_gid);
            QVERIFY(!group.isEmpty());
            QVERIFY2(result.text.contains(QStringLiteral("grupo \"%1\"").arg(group)), qPrintable(result.text));
        }
    }

};

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], kProbe) == 0) {
        QCoreApplication app(argc, argv);
        return Probe(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestOpenFailure test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_openfailure.moc"
