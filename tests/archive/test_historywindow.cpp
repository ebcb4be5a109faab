// The history window offscreen, over a real archive file: list newest first, filters,
// details (the warnings, the damaged pieces, the statistics and their chart), saving a report
// again, printing it and saving it as PDF (the printer is Qt's PDF output, read back with the
// poppler tools), the spreadsheet export and the report check.

#include "answers.h"
#include "archive/downloadarchive.h"
#include "archive/gui/downloadlistmodel.h"
#include "archive/gui/tformhistorico.h"
#include "archive/history.h"
#include "archive/sqlitestore.h"
#include "archive_rig.h"
#include "platform/cp1252.h"
#include "platform/gui/gui_seams.h"
#include "printing/gui/categorychartview.h"
#include "records/downloadwarnings.h"
#include "records/testreport.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/pdftext.h"
#include "support/printtofile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zora;
using namespace zora::test;

namespace {

const QDateTime kMarch3 = QDateTime(QDate(2031, 3, 3), QTime(12, 5, 7), Qt::UTC);

// Three downloads: A (000001, 3 March, 3 tests, two reports, PC-RECEPCAO), B (000002, 10 March,
// 2 of 5 tests, pc-sala-2), C (000001, 20 March, 2 tests, no report, PC not recorded).
struct History {
    // Members are built in declaration order, so dir, prompts and printer must come before archive
    // and window, which use them; the folder holds the archive file and every file a test saves,
    // and goes away with the fixture.
    QTemporaryDir dir;
    RecordingSeams prompts;
    // Stands in for the print dialogs: each test sets file and printFromPreview before clicking,
    // and the output goes to that file.
    PrintToFile printer;
    DownloadArchive archive{std::make_unique<SqliteStore>(dir.filePath(QStringLiteral("archive.sqlite"))),
                            prompts.seams()};
    // Built before the constructor body stores any download; the body shows it only after all
    // three are in.
    TFormHistorico window{archive, prompts.seams(), printer};
    DownloadLog a = makeDownload(3, "000001", kMarch3);
    // Made with five tests announced; the constructor cuts its records to two, so the list reads
    // 2/5.
    DownloadLog b = makeDownload(5, "000002", kMarch3.addDays(7));
    DownloadLog c = makeDownload(2, "000001", kMarch3.addDays(17));
    DownloadKey idA, idB, idC;
    // written at 08:00:00 by the PC's clock, not the download's end: handed out as it was
    QByteArray firstReport;

    // Writes straight to the store, past the archive's own path for an ending download, then shows
    // the window so its first load finds all three.
    History() {
        IArchiveStore* store = archive.Store();
        // Keeps the first two records; with FewerThanAnnounced this gives the "2/5" and "Menos
        // testes que os anunciados" cells that listNewestFirst checks.
        b.records = b.records.mid(0, 2);
        b.outcome = DownloadOutcome::FewerThanAnnounced;
        a.computer = QStringLiteral("PC-RECEPCAO");
        b.computer = QStringLiteral("pc-sala-2");
        // Stored in the order A, B, C, so their keys rise in that order and the newest-first list
        // shows them reversed.
        idA = *store->AddDownload(a);
        idB = *store->AddDownload(b);
        idC = *store->AddDownload(c);
        // Built with a fixed clock text so these bytes differ from any rebuild at the download's
        // end; saveReport and printed can then tell stored bytes from rebuilt ones.
        firstReport = RebuildReport(a, "08:00:00");
        // A gets two reports, the second a minute later: the list's report column names a2.txt,
        // while saving again hands out this first one.
        static_cast<void>(store->AddReport(idA, {path("a1.txt"), a.endedUtc, firstReport}));
        static_cast<void>(store->AddReport(idA, {path("a2.txt"), a.endedUtc.addSecs(60), "second\r\n"}));
        window.show();
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // Ends the whole run with qFatal when a widget name is wrong, so a renamed widget fails loudly
    // instead of crashing on null.
    template <typename T> T* find(const char* name) {
        T* w = window.findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no %s", name);
        return w;
    }
    QTableView* list() { return find<QTableView>("ListaDescargas"); }
    // Reads the display text the list model gives for a cell, the same text the table view shows.
    QString cell(int row, int column) {
        return window.List().index(row, column).data().toString();
    }
    // Selects each row whose key matches; keys are unique, so at most one row is selected.
    void select(const DownloadKey& key) {
        for (int r = 0; r < window.List().rowCount(); ++r) {
            if (window.List().At(r).key == key)
                list()->selectRow(r);
        }
    }
    // Keys in display order, which the tests compare against the expected newest-first order.
    QList<DownloadKey> listed() {
        QList<DownloadKey> keys;
        for (int r = 0; r < window.List().rowCount(); ++r)
            keys << window.List().At(r).key;
        return keys;
    }
};

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    void listNewestFirst() {
        History h;
        QCOMPARE(h.listed(), (QList<DownloadKey>{h.idC, h.idB, h.idA}));
        // Row 0 is C, the newest.
        QCOMPARE(h.cell(0, DownloadListModel::ColWhen), QStringLiteral("20/03/2031 09:05:07")); // the PC's time then
        QCOMPARE(h.cell(0, DownloadListModel::ColInstrument), QStringLiteral("SIMULAD nº 000001"));
        QCOMPARE(h.cell(1, DownloadListModel::ColTests), QStringLiteral("2/5"));
        QCOMPARE(h.cell(1, DownloadListModel::ColOutcome), QStringLiteral("Menos testes que os anunciados"));
        // A's report column shows its later report, a2.txt, in the platform's native separators.
        QCOMPARE(h.cell(2, DownloadListModel::ColReport), QDir::toNativeSeparators(h.path("a2.txt")));
        QCOMPARE(h.cell(0, DownloadListModel::ColReport), QStringLiteral("(não salvo)"));
        // the local file alone: nothing waits to be sent, nothing is marked
        QCOMPARE(h.cell(0, DownloadListModel::ColComputer), QStringLiteral("(desconhecido)"));
        QCOMPARE(h.cell(1, DownloadListModel::ColComputer), QStringLiteral("pc-sala-2"));
        QCOMPARE(h.window.List().headerData(DownloadListModel::ColComputer, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Computador"));
        // The first row is selected on load, so the details start on C.
        QCOMPARE(h.window.SelectedDownload(), std::optional(h.idC));
    }

    // Each expected list holds indexes into A, B, C in the order the window should list them,
    // newest first; "000001", for example, keeps C then A, so {2, 0}.
    void filters_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("computer");
        QTest::addColumn<QDate>("from"); // invalid: no period
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QList<int>>("expected"); // indexes into A, B, C
        QTest::newRow("serial number") << "000001" << "" << QDate() << QDate() << QList<int>{2, 0};
        // A part of the serial is enough: "02" is found only in 000002, so only B.
        QTest::newRow("part of it") << "02" << "" << QDate() << QDate() << QList<int>{1};
        // Both ends of the period count: A ends on the first day and B on the last, so both are
        // kept, B first.
        QTest::newRow("period, both ends kept") << "" << "" << QDate(2031, 3, 3) << QDate(2031, 3, 10)
                                                << QList<int>{1, 0};
        QTest::newRow("serial and period") << "000001" << "" << QDate(2031, 3, 4) << QDate(2031, 3, 31)
                                           << QList<int>{2};
        QTest::newRow("nothing") << "999" << "" << QDate() << QDate() << QList<int>{};
        QTest::newRow("computer, any case") << "" << "Sala" << QDate() << QDate() << QList<int>{1};
        // "pc-" matches PC-RECEPCAO in any case, and C has no computer recorded, so of the two
        // 000001 downloads only A is left.
        QTest::newRow("computer and serial") << "000001" << "pc-" << QDate() << QDate() << QList<int>{0};
    }
    void filters() {
        QFETCH(QString, serial);
        QFETCH(QString, computer);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QList<int>, expected);
        History h;
        h.find<QLineEdit>("EditSerie")->setText(serial);
        h.find<QLineEdit>("EditComputador")->setText(computer);
        // The period applies only when the box is ticked; an invalid from date leaves it unticked,
        // so the date edits are not touched.
        h.find<QCheckBox>("CheckPeriodo")->setChecked(from.isValid());
        if (from.isValid()) {
            h.find<QDateEdit>("DateDe")->setDate(from);
            h.find<QDateEdit>("DateAte")->setDate(to);
        }
        QTest::mouseClick(h.find<QPushButton>("BtnFiltrar"), Qt::LeftButton);
        const DownloadKey ids[] = {h.idA, h.idB, h.idC};
        QList<DownloadKey> want;
        for (int i : expected)
            want << ids[i];
        QCOMPARE(h.listed(), want);
        // The report buttons follow the list: enabled only while at least one download is listed.
        for (const char* b : {"BtnSalvar", "BtnImprimir", "BtnVisualizar", "BtnSalvarPdf"})
            QCOMPARE(h.find<QPushButton>(b)->isEnabled(), !want.isEmpty());
    }

    // The tests of the selected download and its statistics as the report prints them.
    void details() {
        History h;
        h.select(h.idA);
        auto* tests = h.find<QTableView>("ListaTestes");
        QCOMPARE(tests->model()->rowCount(), 3);
        TestRecordTable table = RecordTable(h.a);
        DecodeRecord(table.At(2));
        QCOMPARE(tests->model()->index(1, 0).data().toString(), cp1252::decode(table.At(2).Number));
        QCOMPARE(tests->model()->index(1, 1).data().toString(), cp1252::decode(table.At(2).ValueText));
        const QString stats = h.find<QPlainTextEdit>("Estatisticas")->toPlainText();
        // The panel holds the report's own statistics, decoded from Windows-1252, trimmed, with
        // CRLF made LF as the text edit keeps it.
        QCOMPARE(stats, cp1252::decode(BuildReportStatistics(table, 3)).trimmed().replace(QStringLiteral("\r\n"),
                                                                                           QStringLiteral("\n")));
        QVERIFY(stats.contains(QStringLiteral("Número total de testes: 3")));

        // who kept it: the PC's own words, marked as such; no server witnessed it
        const QString title = h.find<QLabel>("LabelDescarga")->text();
        // An empty osUser shows as "(desconhecido)", so the expected title works whatever
        // makeDownload records.
        QVERIFY2(title.endsWith(QStringLiteral("\ncomputador PC-RECEPCAO, usuário %1, relógio do computador 03/03/2031 "
                                               "09:05:07 (declarados pelo computador); guardada neste computador, "
                                               "sem testemunho do servidor.")
                                    .arg(h.a.osUser.isEmpty() ? QStringLiteral("(desconhecido)") : h.a.osUser)),
                 qPrintable(title));

        h.select(h.idB); // fewer than announced: the report has no statistics either
        QCOMPARE(tests->model()->rowCount(), 2);
        QVERIFY(h.find<QPlainTextEdit>("Estatisticas")->toPlainText().startsWith(QStringLiteral("Sem estatísticas")));
    }

    // A download with a damaged piece and fewer tests than announced: what the operator was told
    // when it ended, the piece as it arrived and after which test, no chart since the report
    // leaves the statistics out. A whole download: neither warnings nor pieces, and its chart.
    void allOfADownload() {
        History h;
        DownloadLog d = makeDownload(5, "000003", kMarch3.addDays(20));
        // These bytes go through the same escaping as the pieces list's third column; the expected
        // string further down is that escaping.
        const QByteArray piece = "00003 N \\0123\r\n\x7F\xA0\xE9\x81";
        // Leaves 4 of the 5 announced records, which the count warning below quotes as 5 and 4.
        d.records.removeAt(2);
        d.outcome = DownloadOutcome::FewerThanAnnounced;
        // The fault's last field, 2, is what the pieces list shows in its first column.
        d.faults = {StreamFault{10 + 2 * 29, piece, 0, 2}};
        const ArchiveResult<DownloadKey> key = h.archive.Store()->AddDownload(d);
        QVERIFY(key);
        // The download was added straight to the store after the window loaded, so the list must
        // be read again before it can be selected.
        h.window.Reload();
        h.select(*key);

        auto* warnings = h.find<QLabel>("LabelAvisos");
        QVERIFY(warnings->isVisibleTo(&h.window));
        // The warnings come in a fixed order, one per line: the count mismatch, the note that the
        // records were kept, then the number of damaged pieces.
        QCOMPARE(warnings->text(), (QStringList{texts::CountMismatch.arg(5).arg(4), texts::MissingRecordsKept,
                                                texts::DamagedPieces.arg(1)}
                                        .join(QLatin1Char('\n'))));
        QVERIFY(h.find<QWidget>("PainelTrechos")->isVisibleTo(&h.window));
        const QAbstractItemModel* pieces = h.find<QTableView>("ListaTrechos")->model();
        QCOMPARE(pieces->rowCount(), 1);
        QCOMPARE(pieces->index(0, 0).data().toString(), QStringLiteral("2"));
        QCOMPARE(pieces->index(0, 1).data().toString(), QString::number(piece.size()));
        QCOMPARE(pieces->index(0, 2).data().toString(),
                 QStringLiteral("00003 N \\x5C0123\\x0D\\x0A\\x7F\\xA0é\\x81"));
        QCOMPARE(h.find<QTableView>("ListaTestes")->model()->rowCount(), 4);
        auto* chart = h.find<CategoryChartView>("GraficoCategorias");
        // Hidden because a fewer-than-announced report leaves out the statistics the chart draws.
        QVERIFY(!chart->isVisibleTo(&h.window));

        h.select(h.idA);
        QVERIFY(!warnings->isVisibleTo(&h.window));
        QVERIFY(!h.find<QWidget>("PainelTrechos")->isVisibleTo(&h.window));
        QVERIFY(chart->isVisibleTo(&h.window));
        QVERIFY(chart->Figures());
        QCOMPARE(chart->Figures()->downloadTotal, 3);
        chart->resize(chart->sizeHint());
        // Counts the pixels whose qGray is under 128; more than 100 shows the chart drew text and
        // bars, not an empty frame.
        const QImage drawn = chart->grab().toImage();
        int dark = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                dark += qGray(drawn.pixel(x, y)) < 128;
        QVERIFY2(dark > 100, qPrintable(QString::number(dark))); // names, figures and bars, in black
    }

    void escapedBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain text") << QByteArray("00012 P 0000") << QStringLiteral("00012 P 0000");
        QTest::newRow("line end") << QByteArray("FIM\r\n") << QStringLiteral("FIM\\x0D\\x0A");
        // The length is given because the leading NUL would end a plain C string, leaving the
        // array empty.
        QTest::newRow("controls") << QByteArray("\0\x01\t\x1B\x7F", 5)
                                  << QStringLiteral("\\x00\\x01\\x09\\x1B\\x7F");
        // A backslash in the data is itself escaped as \x5C, so the text "\x0D" can never be read
        // back as a line end.
        QTest::newRow("backslash, never read twice") << QByteArray("\\x0D") << QStringLiteral("\\x5Cx0D");
        QTest::newRow("Windows-1252 letters") << QByteArray("\xC7\xE3o \x80") << QStringLiteral("Ção €");
        // Bytes with no character, or that would not show as one, stay escaped even though
        // Windows-1252 is decoded.
        QTest::newRow("undefined, no-break space, soft hyphen")
            << QByteArray("\x81\x8D\xA0\xAD") << QStringLiteral("\\x81\\x8D\\xA0\\xAD");
        QTest::newRow("nothing") << QByteArray() << QString();
    }
    void escapedBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(EscapedBytes(bytes), shown);
    }

    // "Imprimir relatório...", "Visualizar impressão..." and "Salvar PDF..." of the selected
    // download: every test on paper, the SHA-256 of the report "Salvar relatório..." saves (none
    // for a download never saved) and the download's place; a printer or a folder that refuses
    // is told.
    void printed_data() {
        QTest::addColumn<QString>("button");
        // Selects A when true and C otherwise; the PDF text checks differ between the two.
        QTest::addColumn<bool>("saved"); // A, whose first report is archived; else C, never saved
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("message"); // how the one message starts; empty: none
        QTest::newRow("printed") << "BtnImprimir" << true << false << QString();
        QTest::newRow("printed from the preview") << "BtnVisualizar" << true << false << QString();
        QTest::newRow("PDF") << "BtnSalvarPdf" << true << false
                             << QStringLiteral("O PDF foi salvo com o nome de : ");
        QTest::newRow("PDF, never saved")
            << "BtnSalvarPdf" << false << false << QStringLiteral("O PDF foi salvo com o nome de : ");
        // The refusal comes from the path in a folder that does not exist; both the printer and
        // the PDF writer are pointed there.
        QTest::newRow("printer refuses")
            << "BtnImprimir" << true << true
            << QStringLiteral("O relatório NÃO foi impresso: A impressão não pôde começar");
        QTest::newRow("PDF into no folder")
            << "BtnSalvarPdf" << true << true << QStringLiteral("O PDF NÃO foi salvo: A pasta ");
    }
    void printed() {
        QFETCH(QString, button);
        QFETCH(bool, saved);
        QFETCH(bool, refused);
        QFETCH(QString, message);
        History h;
        const DownloadKey key = saved ? h.idA : h.idC;
        h.select(key);
        // The "nao/existe" folders are never made, so only the refused rows fail to write.
        const QString file = h.path(refused ? "nao/existe/copia.pdf" : "copia.pdf");
        h.prompts.saveNames = {file};
        h.printer.file = file;
        h.printer.printFromPreview = true;
        QTest::mouseClick(h.find<QPushButton>(qPrintable(button)), Qt::LeftButton);

        // An empty expected message means the window must say nothing at all.
        QCOMPARE(h.prompts.messages.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(h.prompts.messages.first().startsWith(message), qPrintable(h.prompts.messages.first()));
        QCOMPARE(QFile::exists(file), !refused);
        if (refused)
            return;
        const QStringList text = pdfText(file);
        const QStringList rows = reportRows(RebuildReport(saved ? h.a : h.c));
        // rowsShown gives back the rows it finds in the PDF text; equal to all rows means every
        // test reached the paper.
        QCOMPARE(rowsShown(text, rows), rows);
        const QString all = text.join(QLatin1Char(' ')).simplified();
        // The hash is of A's first report, the very bytes "Salvar relatório..." hands out for A,
        // not a rebuild.
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(h.firstReport, QCryptographicHash::Sha256).toHex());
        QVERIFY2(all.contains(saved
                                  ? QStringLiteral("SHA-256 do relatório de texto: ") + sha
                                  : QStringLiteral("Relatório de texto: nenhum foi gravado desta descarga.")),
                 qPrintable(all));
        QVERIFY2(all.contains(
                     QStringLiteral("Histórico de descargas: descarga nº %1 do histórico deste computador")
                         .arg(key.id)),
                 qPrintable(all));
    }

    // Saved before: the first report's very bytes. Never saved: the report built now from the
    // archive, its time the download's end; then the archive knows it too.
    void saveReport() {
        History h;
        h.select(h.idA);
        h.prompts.saveNames = {h.path("again.txt")};
        QTest::mouseClick(h.find<QPushButton>("BtnSalvar"), Qt::LeftButton);
        // Byte for byte the stored first report, with its fixed clock text, not a report built
        // now.
        QCOMPARE(fileBytes(h.path("again.txt")), h.firstReport);

        h.select(h.idC);
        h.prompts.saveNames = {h.path("c.txt")};
        h.window.SalvarRelatorioClick();
        const QByteArray c = fileBytes(h.path("c.txt"));
        // C never had a report, so it is built now from the archive and must equal the fixture's
        // own rebuild.
        QCOMPARE(c, RebuildReport(h.c));
        QVERIFY(c.contains("03/03/2031                 09:06:37\r\n"));
        QVERIFY(h.prompts.messages.last().contains(h.path("c.txt")));
        h.prompts.openNames = {h.path("c.txt")};
        // The check reads the file named in openNames and must match it to C's download.
        QTest::mouseClick(h.find<QPushButton>("BtnVerificar"), Qt::LeftButton);
        QVERIFY2(h.prompts.messages.last().startsWith(
                     QStringLiteral("O relatório confere com a descarga nº %1 de ").arg(h.idC.id)),
                 qPrintable(h.prompts.messages.last()));
        // After the save the list shows C's new report file, so the archive recorded it.
        QCOMPARE(h.cell(0, DownloadListModel::ColReport), QDir::toNativeSeparators(h.path("c.txt")));

        // a first report row that is not the download's own report is never handed out
        QVERIFY(h.archive.Store()->AddReport(h.idB, {h.path("b1.txt"), h.b.endedUtc, "forjado\r\n"}));
        h.select(h.idB);
        h.prompts.saveNames = {h.path("b.txt")};
        h.window.SalvarRelatorioClick();
        QCOMPARE(fileBytes(h.path("b.txt")), RebuildReport(h.b));

        // No name to hand out acts as a cancelled dialog: no file and no new message.
        h.prompts.saveNames = {}; // cancelled: nothing written, nothing said
        const int said = h.prompts.messages.size();
        h.window.SalvarRelatorioClick();
        QCOMPARE(h.prompts.messages.size(), said);
    }

    // "Verificar histórico...": walked off the window's thread; the head to write down, then the
    // download whose record was changed by hand named.
    void verifyHistory() {
        History h;
        QTest::mouseClick(h.find<QPushButton>("BtnVerificarHistorico"), Qt::LeftButton);
        // Three downloads and A's two reports are checked against the chain.
        QVERIFY2(h.prompts.messages.last().startsWith(
                     QStringLiteral("3 descargas e 2 relatórios conferidos; nenhuma alteração.\n"
                                    "Último elo da cadeia (registro nº 5), para anotar: ")),
                 qPrintable(h.prompts.messages.last()));
        {
            // A separately named connection, so the archive's own connection is not touched; the
            // inner block ends before removeDatabase so no handle to it is still alive.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
            db.setDatabaseName(h.path("archive.sqlite"));
            QVERIFY(db.open());
            // Replaces the tenth character of B's second record with X (characters 1 to 9, then X,
            // then from 11 on), a change made outside the archive.
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE records SET raw = substr(raw, 1, 9) || 'X' || substr(raw, 11)"
                                                      " WHERE download_id = %1 AND seq = 2").arg(h.idB.id)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
        h.window.VerificarHistoricoClick();
        QCOMPARE(h.prompts.messages.last(),
                 QStringLiteral("O histórico NÃO está íntegro: a descarga nº %1 foi alterada depois de guardada.")
                     .arg(h.idB.id));
    }

    void exportCsv() {
        History h;
        // Rows 0 and 2 are C and A; B in between is left out.
        h.list()->selectRow(0);
        h.list()->selectionModel()->select(h.window.List().index(2, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(h.window.SelectedDownloads(), (QList<DownloadKey>{h.idC, h.idA}));
        h.prompts.saveNames = {h.path("sel.csv")};
        h.find<QAction>("ExportarSelecionadas")->trigger();
        const QByteArray selected = fileBytes(h.path("sel.csv"));
        // A UTF-8 byte order mark, then the header row.
        QVERIFY(selected.startsWith("\xEF\xBB\xBF" "Descarga;"));
        // One header line, C's two tests and A's three: six line ends.
        QCOMPARE(selected.count("\r\n"), 1 + 2 + 3);
        QVERIFY(
            selected.contains(QByteArray::number(h.idC.id) + ";20/03/2031 09:05:07;SIMULAD;000001;00001;"));

        h.find<QLineEdit>("EditSerie")->setText(QStringLiteral("000001"));
        h.window.Reload();
        h.prompts.saveNames = {h.path("all.csv")};
        h.find<QAction>("ExportarTodas")->trigger();
        // The serial filter keeps the same two downloads, so exporting all of them gives the same
        // bytes.
        QCOMPARE(fileBytes(h.path("all.csv")), selected); // the filter holds the same two
    }

    // The check's verdict quotes the instrument's texts: the message box shows them as they are.
    void messagesShowMarkupAsText() {
        const GuiSeams toolkit;
        const QString text = QStringLiteral("Relatório íntegro: etilômetro <b>SIMULAD</b> nº 000001");
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        // ShowMessage blocks in a modal box, so a timer running in that box's loop reads the box
        // and accepts it.
        QTimer poll; // the box, once it is up
        int waited = 0;
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    format = box->textFormat();
                    shown = box->text();
                    box->accept();
                    return;
                }
            }
            // After 200 ticks, about two seconds at 10 ms, any modal widget is closed so the test
            // cannot hang.
            if (++waited > 200) // a failed lookup must not leave the box open
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
        });
        poll.start(10);
        toolkit.seams().ShowMessage(text);
        // Plain text means the <b> tags are shown as written, not read as markup.
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, text);
    }

    // Pages are read as the list is scrolled, not all at once.
    void fetchesAsItScrolls() {
        QTemporaryDir dir;
        RecordingSeams prompts;
        DownloadArchive archive(std::make_unique<SqliteStore>(dir.filePath(QStringLiteral("archive.sqlite"))),
                                prompts.seams());
        // Fifty more than one page, so a single fetchMore brings in the rest.
        const int total = DownloadListModel::kPage + 50;
        for (int i = 0; i < total; ++i)
            QVERIFY(archive.Store()->AddDownload(makeDownload(0, "000001", kMarch3.addSecs(i))));
        DownloadListModel model;
        model.Reset(&archive, {});
        // Reset with an empty filter reads only the first page.
        QCOMPARE(model.rowCount(), DownloadListModel::kPage);
        QVERIFY(model.canFetchMore({}));
        model.fetchMore({});
        QCOMPARE(model.rowCount(), total);
        QVERIFY(!model.canFetchMore({}));
        // Newest first: the last one added has key total and the first has key 1.
        QCOMPARE(model.At(0).key, (DownloadKey{DownloadKey::Origin::Local, total}));
        QCOMPARE(model.At(total - 1).key, (DownloadKey{DownloadKey::Origin::Local, 1}));
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "test_historywindow.moc"
