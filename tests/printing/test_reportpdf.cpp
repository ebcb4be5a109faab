// The printed report as a PDF/A file, read back with the poppler tools: every test line with its
// five fields, every statistics figure, the pages and their headers, the metadata, the fonts,
// and the first and last pages compared with pictures of them.
//
// The pictures are tests/printing/golden/first_page.png and last_page.png. After a change of the
// layout that is meant, write the new pages over them:
//     ZORA_UPDATE_GOLDEN=1 QT_QPA_PLATFORM=offscreen build/dev/tests/printing/test_reportpdf
//     pagesLookAsBefore
// look at them (the PDF they were drawn from stays in the temporary folder the run names), and
// commit them with the change.

#include "printing/reportpdf.h"
#include "printing_rig.h"
#include "records/downloadwarnings.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace zora;
using namespace zora::test;

namespace {

QString joined(const QStringList& lines) {
    return lines.join(QLatin1Char(' ')).simplified();
}

bool anyLineContains(const QStringList& lines, const QString& text) {
    for (const QString& line : lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestReportPdf : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString pdf120_;
    DownloadLog log120_ = downloadLog(120, 120);

    QString save(const QString& name, const PrintedDownload& d) {
        const QString path = dir_.filePath(name);
        const SaveResult r = SaveReportPdf(path, d);
        if (!r.ok)
            qWarning("%s", qPrintable(r.error));
        return r.ok ? path : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        for (const char* tool : {"pdftotext", "pdfinfo", "pdffonts", "pdftoppm"})
            QVERIFY2(runTool(QLatin1String(tool), {QStringLiteral("-v")}).exitCode == 0,
                     "poppler-utils missing: run scripts/setup.sh");
        pdf120_ = save(QStringLiteral("descarga.pdf"), printed(log120_));
        QVERIFY(!pdf120_.isEmpty());
    }

    // Every row with its five fields as the text report has them, in order, each once; every
    // figure of the report's statistics.
    void everyTestAndFigureOnPaper() {
        const QByteArray report = textReport(log120_);
        const QStringList expected = reportRows(report);
        QCOMPARE(expected.size(), 120);
        const QStringList text = pdfText(pdf120_);
        QCOMPARE(rowsShown(text, expected), expected);
        const QStringList figures = reportStatistics(log120_);
        QCOMPARE(figures.size(), 10);
        for (const QString& figure : figures)
            QVERIFY2(anyLineContains(text, figure), qPrintable(figure));
        QVERIFY(!joined(text).contains(QStringLiteral("Atenção")));
    }

    // The rows fill every page alike, the headings and the header stand on each, the page count
    // is what the rows per page give, the signatures close the last page.
    void pagesHeadersAndFooters() {
        const int pages = pdfPages(pdf120_);
        QVERIFY(pages > 1);
        const QStringList expected = reportRows(textReport(log120_));
        const QString sha = printed(log120_).reportSha256;
        QList<int> rowsOnPage;
        for (int page = 1; page <= pages; ++page) {
            const QStringList text = pdfText(pdf120_, page);
            const QString all = joined(text);
            QVERIFY2(all.contains(QStringLiteral("Página %1 de %2").arg(page).arg(pages)), qPrintable(all));
            QVERIFY(all.contains(QStringLiteral("RESULTADO DOS TESTES")));
            QVERIFY(all.contains(
                QStringLiteral("Equip. Mod.: ZR-2024 Num. Série: 004217 Software: V3.02 Hardware: H1.1")));
            QVERIFY(all.contains(QStringLiteral(
                "Data da comunicação: 07/03/2026 Descarga: 07/03/2026 09:05:33 Computador: PC-BALCAO-2")));
            QVERIFY(all.contains(QStringLiteral("SHA-256 do relatório de texto: ") + sha));
            QVERIFY(all.contains(
                QStringLiteral("Histórico de descargas: descarga nº 42 do histórico deste computador")));
            const int rows = int(rowsShown(text, expected).size());
            rowsOnPage << rows;
            QCOMPARE(all.contains(QStringLiteral("N.Teste Valor Hora Data Modo")), rows > 0);
            QCOMPARE(all.contains(QStringLiteral("Assinatura do operador")), page == pages);
        }
        const int perPage = rowsOnPage.first();
        QVERIFY2(perPage >= 40 && perPage < 120, qPrintable(QString::number(perPage)));
        const int tablePages = int(std::ceil(120.0 / perPage));
        for (int page = 0; page < tablePages - 1; ++page)
            QCOMPARE(rowsOnPage[page], perPage);
        QCOMPARE(rowsOnPage[tablePages - 1], 120 - (tablePages - 1) * perPage);
        // the statistics and signatures go on the last page of rows or, when they do not fit, one more
        QVERIFY2(pages == tablePages || pages == tablePages + 1, qPrintable(QString::number(pages)));
        QCOMPARE(pages, 3); // 52 rows a page: the rest, the statistics and the signatures fit on the third
    }

    void pdfaMetadataAndEmbeddedFonts() {
        const ToolRun info = runTool(QStringLiteral("pdfinfo"), {pdf120_});
        QCOMPARE(info.exitCode, 0);
        const QString infoText = QString::fromUtf8(info.out);
        QVERIFY2(infoText.contains(QStringLiteral("Title:           Resultado dos testes: etilômetro ZR-2024 "
                                                  "nº 004217, descarga de 07/03/2026 09:05:33\n")),
                 qPrintable(infoText));
        QVERIFY(infoText.contains(QStringLiteral("Creator:         ZORA 3.")));
        QVERIFY(infoText.contains(QStringLiteral("(A4)")));

        const ToolRun meta = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), pdf120_});
        QCOMPARE(meta.exitCode, 0);
        const QString xmp = QString::fromUtf8(meta.out);
        QVERIFY2(QRegularExpression(QStringLiteral("pdfaid:part(>|=\")1")).match(xmp).hasMatch(),
                 qPrintable(xmp));
        QVERIFY(QRegularExpression(QStringLiteral("pdfaid:conformance(>|=\")B")).match(xmp).hasMatch());
        QVERIFY(
            xmp.contains(QStringLiteral("etilômetro ZR-2024 nº 004217, descarga de 07/03/2026 09:05:33")));

        const ToolRun fonts = runTool(QStringLiteral("pdffonts"), {pdf120_});
        QCOMPARE(fonts.exitCode, 0);
        QStringList rows = QString::fromUtf8(fonts.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(rows.size() > 2);
        rows = rows.mid(2); // the titles and their rule
        QSet<QString> faces;
        for (const QString& row : rows) {
            const QStringList cols = row.simplified().split(QLatin1Char(' '));
            // name type... emb sub uni object ID: emb is the fifth column from the end
            QVERIFY2(cols.size() >= 7 && cols[cols.size() - 5] == QStringLiteral("yes"), qPrintable(row));
            faces << cols.first().section(QLatin1Char('+'), -1);
        }
        QCOMPARE(faces, (QSet<QString>{QStringLiteral("DejaVuSans"), QStringLiteral("DejaVuSans-Bold")}));
    }

    // A layout that breaks (a column moved, a block lost, the chart drawn elsewhere) changes many
    // pixels; the antialiasing of another renderer's version changes few. The first page holds
    // the header, the table and the footer; the last the end of the table, the statistics, the
    // chart and the signatures.
    void pagesLookAsBefore_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << 1 << QStringLiteral("first_page");
        QTest::newRow("last") << 3 << QStringLiteral("last_page");
    }
    void pagesLookAsBefore() {
        QFETCH(int, page);
        QFETCH(QString, name);
        const QString prefix = dir_.filePath(name);
        const ToolRun r =
            runTool(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-png"), QStringLiteral("-gray"), QStringLiteral("-r"),
                     QStringLiteral("50"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                     QString::number(page), QStringLiteral("-singlefile"), pdf120_, prefix});
        QCOMPARE(r.exitCode, 0);
        const QString rendered = prefix + QStringLiteral(".png");
        const QString golden = QStringLiteral(ZORA_GOLDEN_DIR "/") + name + QStringLiteral(".png");
        if (qEnvironmentVariableIsSet("ZORA_UPDATE_GOLDEN")) {
            QFile::remove(golden);
            QVERIFY(QFile::copy(rendered, golden));
            dir_.setAutoRemove(false);
            qInfo("wrote %s from %s", qPrintable(golden), qPrintable(pdf120_));
        }
        const QImage now = QImage(rendered).convertToFormat(QImage::Format_Grayscale8);
        const QImage before = QImage(golden).convertToFormat(QImage::Format_Grayscale8);
        QVERIFY2(!before.isNull(), "golden picture missing");
        QCOMPARE(now.size(), before.size());
        qint64 differing = 0;
        for (int y = 0; y < now.height(); ++y) {
            const uchar* a = now.constScanLine(y);
            const uchar* b = before.constScanLine(y);
            for (int x = 0; x < now.width(); ++x)
                differing += std::abs(int(a[x]) - int(b[x])) > 64 ? 1 : 0;
        }
        const qint64 allowed = qint64(now.width()) * now.height() / 500; // 0.2 %
        if (differing > allowed)
            dir_.setAutoRemove(false);
        QVERIFY2(differing <= allowed,
                 qPrintable(QStringLiteral("%1 pixels differ, at most %2 may; the new page is %3")
                                .arg(differing)
                                .arg(allowed)
                                .arg(rendered)));
    }

    // What the operator was told at the end of the download stands above the table, on the
    // first page only, with the texts the operator saw; the table lists what the text report
    // lists.
    void warnings_data() {
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("announced");
        QTest::addColumn<int>("damaged");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("invalidTotal");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("fewer than announced")
            << 100 << 130 << 0 << true << false
            << QStringList{texts::CountMismatch.arg(130).arg(100), texts::MissingRecordsKept};
        QTest::newRow("more than announced")
            << 120 << 100 << 0 << true << false
            << QStringList{texts::CountMismatch.arg(100).arg(120), texts::ExtraRecordsKept.arg(100).arg(120)};
        QTest::newRow("damaged pieces")
            << 120 << 120 << 2 << true << false << QStringList{texts::DamagedPieces.arg(2)};
        QTest::newRow("fewer and damaged, not kept")
            << 60 << 61 << 1 << false << false
            << QStringList{texts::CountMismatch.arg(61).arg(60), texts::NotArchived,
                           texts::DamagedPieces.arg(1)};
        QTest::newRow("total not a count")
            << 0 << 0 << 0 << true << true << QStringList{texts::BadRecordTotal.trimmed()};
    }
    void warnings() {
        QFETCH(int, received);
        QFETCH(int, announced);
        QFETCH(int, damaged);
        QFETCH(bool, kept);
        QFETCH(bool, invalidTotal);
        QFETCH(QStringList, warnings);
        DownloadLog log = downloadLog(received, announced);
        if (invalidTotal)
            log.outcome = DownloadOutcome::InvalidTotal;
        for (int i = 0; i < damaged; ++i)
            log.faults << StreamFault{qint64(i) * 100, "\x01\x02garbled", 0, i * 10};
        PrintedDownload d = printed(log);
        if (!kept)
            d.archivePlace.clear();
        const QString pdf =
            save(QStringLiteral("warned.pdf"), PrintedDownloadOf(log, d.reportSha256, d.archivePlace));
        QVERIFY(!pdf.isEmpty());

        const QString first = joined(pdfText(pdf, 1));
        for (const QString& w : warnings)
            QVERIFY2(first.contains(w.simplified()), qPrintable(w + QStringLiteral("\n---\n") + first));
        const qsizetype table = first.indexOf(received > 0 ? QStringLiteral("N.Teste Valor Hora Data Modo")
                                                           : QStringLiteral("Nenhum teste foi recebido"));
        QVERIFY(table > 0);
        QVERIFY(first.indexOf(warnings.last().simplified()) < table);
        const int pages = pdfPages(pdf);
        for (int page = 2; page <= pages; ++page)
            QVERIFY(!joined(pdfText(pdf, page)).contains(QStringLiteral("Atenção")));
        QCOMPARE(first.contains(QStringLiteral("esta descarga não foi guardada")), !kept);

        const QByteArray report = textReport(log);
        const QStringList expected = reportRows(report);
        const QStringList text = pdfText(pdf);
        QCOMPARE(rowsShown(text, expected), expected);
        const QStringList figures = reportStatistics(log);
        for (const QString& figure : figures)
            QVERIFY2(anyLineContains(text, figure), qPrintable(figure));
        QCOMPARE(joined(text).contains(QStringLiteral("Sem estatísticas")), figures.isEmpty());
        QCOMPARE(joined(text).contains(QStringLiteral("Nenhum teste foi recebido nesta descarga.")),
                 expected.isEmpty());
    }

    // The footer of every page names the report and the place a paper copy is checked against;
    // of a download the archive could not keep, it claims no report either way.
    void footer_data() {
        QTest::addColumn<QString>("sha");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QStringList>("lines");
        const QString sha(64, QLatin1Char('c'));
        const QString place = QStringLiteral("descarga nº 7 do histórico compartilhado");
        QTest::newRow("report saved") << sha << place
                                      << QStringList{QStringLiteral("SHA-256 do relatório de texto: ") + sha,
                                                     QStringLiteral("Histórico de descargas: ") + place};
        QTest::newRow("no report saved")
            << QString() << place
            << QStringList{QStringLiteral("Relatório de texto: nenhum foi gravado desta descarga."),
                           QStringLiteral("Histórico de descargas: ") + place};
        QTest::newRow("not kept")
            << QString() << QString()
            << QStringList{QStringLiteral("Relatório de texto: sem registro, pois a descarga não foi guardada."),
                           QStringLiteral("Histórico de descargas: esta descarga não foi guardada.")};
    }
    void footer() {
        QFETCH(QString, sha);
        QFETCH(QString, place);
        QFETCH(QStringList, lines);
        const QString pdf = save(QStringLiteral("rodape.pdf"), PrintedDownloadOf(downloadLog(60, 60), sha, place));
        QVERIFY(!pdf.isEmpty());
        const int pages = pdfPages(pdf);
        QCOMPARE(pages, 2);
        for (int page = 1; page <= pages; ++page) {
            const QString all = joined(pdfText(pdf, page));
            for (const QString& line : lines)
                QVERIFY2(all.contains(line), qPrintable(line + QStringLiteral("\n---\n") + all));
        }
    }

    void noTestsPrintsOnePageThatSaysSo() {
        const QString pdf = save(QStringLiteral("vazia.pdf"), printed(downloadLog(0, 0)));
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(pdfPages(pdf), 1);
        const QStringList text = pdfText(pdf);
        const QString all = joined(text);
        QVERIFY(all.contains(QStringLiteral("Página 1 de 1")));
        QVERIFY(all.contains(QStringLiteral("Nenhum teste foi recebido nesta descarga.")));
        QVERIFY(!all.contains(QStringLiteral("N.Teste Valor")));
        QVERIFY(!all.contains(QStringLiteral("Atenção")));
        const QStringList figures = reportStatistics(downloadLog(0, 0));
        QCOMPARE(figures.size(), 10);
        for (const QString& figure : figures)
            QVERIFY2(anyLineContains(text, figure), qPrintable(figure));
        QVERIFY(all.contains(QStringLiteral("Testes que foram recusados: 0(0%)")));
        QVERIFY(all.contains(QStringLiteral("Assinatura da testemunha")));
        QVERIFY(all.contains(QStringLiteral("Nome da testemunha (legível)")));
    }

    // A full memory: every one of its tests on paper, in order, and every page numbered.
    void fiveThousandTests() {
        const DownloadLog log = downloadLog(5000, 5000, 11);
        const QString pdf = save(QStringLiteral("cheia.pdf"), printed(log));
        QVERIFY(!pdf.isEmpty());
        const QStringList expected = reportRows(textReport(log));
        QCOMPARE(expected.size(), 5000);
        const QStringList text = pdfText(pdf);
        QCOMPARE(rowsShown(text, expected), expected);
        const int pages = pdfPages(pdf);
        QVERIFY(pages >= 5000 / 60);
        QCOMPARE(int(joined(text).count(QStringLiteral("Página "))), pages);
        QVERIFY(joined(pdfText(pdf, pages)).contains(QStringLiteral("Página %1 de %1").arg(pages)));
    }

    // A record spoilt on the line may hold control bytes: on paper each shows as a mark where it
    // stands, not as nothing, and the fields around it keep their places.
    void unprintableBytesShowAsMarks() {
        DownloadLog log = downloadLog(3, 3);
        log.records[1] = QByteArray("00\x01\x1b" "2 1 0123 08:15 05/03/26\r\n", 29);
        const QString pdf = save(QStringLiteral("estragado.pdf"), printed(log));
        QVERIFY(!pdf.isEmpty());
        const QStringList text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("00\uFFFD\uFFFD2 0,123 08:15 05/03/26")),
                 qPrintable(joined(text)));
        QCOMPARE(rowsShown(text, reportRows(textReport(log))).size(), 2);
    }

    void saveFailureLeavesNoFile() {
        const QString path = dir_.filePath(QStringLiteral("nao_existe/descarga.pdf"));
        const SaveResult r = SaveReportPdf(path, printed(log120_));
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(QStringLiteral("não existe")), qPrintable(r.error));
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestReportPdf)
#include "test_reportpdf.moc"
