#pragma once
// The poppler tools (poppler-utils) that read a PDF back, and the rows of a text report as the
// paper must show them: what the paper shows is judged from the file as any reader sees it,
// never from the painter's own bookkeeping.

#include "platform/cp1252.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace zora::test {

// The listing lines of the text report, their fields as the paper must show them, one line each:
// "N.Teste Valor Hora Data Modo" separated by single spaces (Modo may be empty).
inline QStringList reportRows(const QByteArray& report) {
    QStringList rows;
    for (QByteArray line : report.split('\n')) {
        line.chop(1); // CR
        if (!line.startsWith("   ") || !line.contains('\t'))
            continue;
        rows << cp1252::decode(line).replace(QLatin1Char('\t'), QLatin1Char(' ')).simplified();
    }
    return rows;
}

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
};

inline ToolRun runTool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    ToolRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}

// The text of one page (0: all), laid out as on paper, each line with its blanks simplified.
inline QStringList pdfText(const QString& pdf, int page = 0) {
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    args << pdf << QStringLiteral("-");
    const ToolRun r = runTool(QStringLiteral("pdftotext"), args);
    if (r.exitCode != 0)
        return {QStringLiteral("pdftotext failed")};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n')))
        lines << line.simplified();
    return lines;
}

// The lines of text that are rows of the listing, in the order the pages show them.
inline QStringList rowsShown(const QStringList& text, const QStringList& expected) {
    QSet<QString> wanted(expected.begin(), expected.end());
    QStringList shown;
    for (const QString& line : text) {
        if (wanted.contains(line))
            shown << line;
    }
    return shown;
}

inline int pdfPages(const QString& pdf) {
    const ToolRun r = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(r.out));
    return r.exitCode == 0 && m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace zora::test
