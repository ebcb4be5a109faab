/*
 * The download history dialog: a filter row, the list of archived downloads (a paged
 * DownloadListModel), the details of the selected download, and buttons that save, print, export
 * and check. Every archive access goes through archive_.Read or ReadLong, with a worker lambda
 * that gets the IArchiveStore and a reply lambda that runs on this dialog. Each reply compares the
 * generation it captured with generation_, which hideEvent bumps, so answers that come after the
 * window closed do nothing. Busy flags disable their buttons in EnableButtons until the reply
 * comes, and hideEvent clears them all. The details pane uses its own shared counter,
 * detailsAsked_, so that only the latest selection is shown.
 */
#include "archive/gui/tformhistorico.h"

#include "archive/archivetexts.h"
#include "archive/csvexport.h"
#include "archive/downloadarchive.h"
#include "archive/gui/archivedprint.h"
#include "archive/gui/downloadlistmodel.h"
#include "archive/history.h"
#include "platform/cp1252.h"
#include "printing/gui/categorychartview.h"
#include "records/downloadwarnings.h"
#include "records/testreport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <limits>

namespace zora {

namespace {

// Message for a download the archive could not give; used by both the save path and the print path
// when the reply carries an error.
QString unreadableDownload(const ArchiveError& error) {
    return QStringLiteral("Não foi possível ler a descarga do histórico: %1.").arg(ReasonText(error));
}

// Not auto-default, so no dialog button catches Enter; Enter in the serial or computer field only
// reaches Reload through returnPressed.
QPushButton* button(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Builds the dialog top to bottom: filter row, lists, status line, buttons. The three models are
// children of the dialog. Nothing is read here: the first read happens in showEvent.
TFormHistorico::TFormHistorico(DownloadArchive& archive, const Seams& seams, IPrintDialogs& printDialogs,
                               QWidget* parent)
    : QDialog(parent), archive_(archive), seams_(seams), printing_(printDialogs, seams),
      list_(new DownloadListModel(this)), tests_(new QStandardItemModel(this)),
      pieces_(new QStandardItemModel(this)) {
    setObjectName(QStringLiteral("TFormHistorico"));
    setWindowTitle(QStringLiteral("Histórico de descargas"));
    resize(900, 600);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeFilterRow());
    layout->addWidget(MakeLists(), 1);
    // The status line shows the loading text, read errors and the notice that a shared archive's
    // server was not reached.
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("LabelSituacao"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    layout->addLayout(MakeButtons());
}

// Serial number, computer, period and "Filtrar".
QLayout* TFormHistorico::MakeFilterRow() {
    serial_ = new QLineEdit(this);
    serial_->setObjectName(QStringLiteral("EditSerie"));
    // At most 6 characters; Filter() trims the text and encodes it as cp1252 bytes before it
    // reaches the archive.
    serial_->setMaxLength(6);
    period_ = new QCheckBox(QStringLiteral("&Período de"), this);
    period_->setObjectName(QStringLiteral("CheckPeriodo"));
    // Default period: from one month ago to today. It applies only while period_ is checked.
    from_ = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    from_->setObjectName(QStringLiteral("DateDe"));
    to_ = new QDateEdit(QDate::currentDate(), this);
    to_->setObjectName(QStringLiteral("DateAte"));
    // Both date edits share the same display format and calendar popup.
    for (QDateEdit* d : {from_, to_}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
    }
    auto* filter = button(QStringLiteral("BtnFiltrar"), QStringLiteral("&Filtrar"), this);
    auto* serialLabel = new QLabel(QStringLiteral("&Número de série:"), this);
    serialLabel->setBuddy(serial_);
    computer_ = new QLineEdit(this);
    computer_->setObjectName(QStringLiteral("EditComputador"));
    computer_->setMaxLength(255);
    auto* computerLabel = new QLabel(QStringLiteral("&Computador:"), this);
    computerLabel->setBuddy(computer_);

    auto* row = new QHBoxLayout;
    row->addWidget(serialLabel);
    row->addWidget(serial_);
    row->addSpacing(12);
    row->addWidget(computerLabel);
    row->addWidget(computer_);
    row->addSpacing(12);
    row->addWidget(period_);
    row->addWidget(from_);
    row->addWidget(new QLabel(QStringLiteral("até"), this));
    row->addWidget(to_);
    row->addWidget(filter);
    row->addStretch();

    // Only these three triggers reload. Changing the dates or the period checkbox alone does not
    // start a new list.
    connect(filter, &QPushButton::clicked, this, &TFormHistorico::Reload);
    connect(serial_, &QLineEdit::returnPressed, this, &TFormHistorico::Reload);
    connect(computer_, &QLineEdit::returnPressed, this, &TFormHistorico::Reload);
    return row;
}

// The downloads above; all of the selected one below.
QWidget* TFormHistorico::MakeLists() {
    // ExtendedSelection lets several rows be picked for CSV export; the one-download actions use
    // SelectedDownload, which prefers the current row.
    downloadsView_ = new QTableView(this);
    downloadsView_->setObjectName(QStringLiteral("ListaDescargas"));
    // The model reads further pages through canFetchMore/fetchMore as the view scrolls.
    downloadsView_->setModel(list_);
    downloadsView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    downloadsView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    downloadsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    downloadsView_->verticalHeader()->hide();
    downloadsView_->horizontalHeader()->setStretchLastSection(true);
    downloadsView_->setColumnWidth(DownloadListModel::ColWhen, 150);
    downloadsView_->setColumnWidth(DownloadListModel::ColComputer, 160);
    downloadsView_->setColumnWidth(DownloadListModel::ColInstrument, 160);
    downloadsView_->setColumnWidth(DownloadListModel::ColTests, 80);
    downloadsView_->setColumnWidth(DownloadListModel::ColOutcome, 200);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(downloadsView_);
    split->addWidget(MakeDetails());

    // The view creates its selection model in setModel, so this connect has to come after
    // setModel. If setModel were called again, this connection would stay on the old selection
    // model.
    connect(downloadsView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFormHistorico::ShowDetails);
    // PageAsked only shows the loading text. PageArrived fills the status line and, for the first
    // page, picks the selection.
    connect(list_, &DownloadListModel::PageAsked, this, [this] { status_->setText(LoadingText()); });
    connect(list_, &DownloadListModel::PageArrived, this, &TFormHistorico::PageArrived);
    return split;
}

// The selected download: its title and the warnings its operator was given; its tests with the
// damaged pieces under them, beside its statistics.
QWidget* TFormHistorico::MakeDetails() {
    detailTitle_ = new QLabel(this);
    detailTitle_->setObjectName(QStringLiteral("LabelDescarga"));
    detailTitle_->setTextFormat(Qt::PlainText); // the instrument's texts are never markup
    warnings_ = new QLabel(this);
    warnings_->setObjectName(QStringLiteral("LabelAvisos"));
    warnings_->setTextFormat(Qt::PlainText);
    warnings_->setWordWrap(true);
    warnings_->setFrameShape(QFrame::StyledPanel);
    QFont bold = warnings_->font();
    bold.setBold(true);
    warnings_->setFont(bold);
    // Stays hidden until ShowDownload finds warnings to show.
    warnings_->hide();

    // Five columns, in the same order as the fields that ShowTests writes for each record.
    tests_->setHorizontalHeaderLabels({QStringLiteral("N.Teste"), QStringLiteral("Valor"), QStringLiteral("Hora"),
                                       QStringLiteral("Data"), QStringLiteral("Modo")});
    testsView_ = new QTableView(this);
    testsView_->setObjectName(QStringLiteral("ListaTestes"));
    testsView_->setModel(tests_);
    testsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    testsView_->verticalHeader()->hide();
    auto* tests = new QSplitter(Qt::Vertical, this);
    tests->addWidget(testsView_);
    tests->addWidget(MakePieces());
    tests->setStretchFactor(0, 2); // the tests keep most of the height

    auto* details = new QSplitter(Qt::Horizontal, this);
    details->addWidget(tests);
    details->addWidget(MakeStatistics());
    auto* lower = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(detailTitle_);
    lowerLayout->addWidget(warnings_);
    lowerLayout->addWidget(details, 1);
    return lower;
}

// The pieces of the stream that could not be read as tests, shown only when there are any.
QWidget* TFormHistorico::MakePieces() {
    // The pane holds a title and the pieces table, so the whole pane can be hidden when there are
    // no faults.
    piecesPane_ = new QWidget(this);
    piecesPane_->setObjectName(QStringLiteral("PainelTrechos"));
    auto* title = new QLabel(QStringLiteral("Trechos danificados, como chegaram:"), piecesPane_);
    title->setTextFormat(Qt::PlainText);
    pieces_->setHorizontalHeaderLabels(
        {QStringLiteral("Depois do teste"), QStringLiteral("Tamanho (bytes)"), QStringLiteral("Conteúdo")});
    piecesView_ = new QTableView(piecesPane_);
    piecesView_->setObjectName(QStringLiteral("ListaTrechos"));
    piecesView_->setModel(pieces_);
    piecesView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    piecesView_->verticalHeader()->hide();
    // Columns fit their contents and the last column takes the rest of the width, so long escaped
    // content stays in the last column.
    piecesView_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    piecesView_->horizontalHeader()->setStretchLastSection(true);
    // Monospace so the escaped bytes of the pieces line up.
    piecesView_->setFont(QFont(QStringLiteral("Monospace")));
    auto* layout = new QVBoxLayout(piecesPane_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addWidget(piecesView_);
    // Hidden until ShowPieces finds at least one fault.
    piecesPane_->hide();
    return piecesPane_;
}

// The statistics as the report prints them, and their chart as the paper draws it.
QWidget* TFormHistorico::MakeStatistics() {
    // Read-only, monospace and unwrapped, so the statistics text keeps the columns the report
    // gives it.
    statistics_ = new QPlainTextEdit(this);
    statistics_->setObjectName(QStringLiteral("Estatisticas"));
    statistics_->setReadOnly(true);
    statistics_->setFont(QFont(QStringLiteral("Monospace")));
    statistics_->setLineWrapMode(QPlainTextEdit::NoWrap);
    chart_ = new CategoryChartView(this);
    chart_->setObjectName(QStringLiteral("GraficoCategorias"));
    auto* pane = new QWidget(this);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(statistics_, 1);
    layout->addWidget(chart_);
    return pane;
}

// Save, print, preview, PDF (the selected download), export (selected or all of the filter),
// check, close.
QLayout* TFormHistorico::MakeButtons() {
    auto* save = button(QStringLiteral("BtnSalvar"), QStringLiteral("&Salvar relatório..."), this);
    auto* print = button(QStringLiteral("BtnImprimir"), QStringLiteral("&Imprimir relatório..."), this);
    auto* preview = button(QStringLiteral("BtnVisualizar"), QStringLiteral("Vis&ualizar impressão..."), this);
    auto* pdf = button(QStringLiteral("BtnSalvarPdf"), QStringLiteral("Salvar P&DF..."), this);
    // The order matters: EnableButtons ties index 0 (save) to saving_, and the other three to
    // readingPrint_.
    forOneDownload_ = {save, print, preview, pdf};
    export_ = button(QStringLiteral("BtnExportar"), QStringLiteral("&Exportar CSV..."), this);
    // The export button opens a menu: the selected rows, or every download that matches the
    // filter.
    auto* exportMenu = new QMenu(export_);
    QAction* selected = exportMenu->addAction(QStringLiteral("Descargas &selecionadas"));
    selected->setObjectName(QStringLiteral("ExportarSelecionadas"));
    QAction* all = exportMenu->addAction(QStringLiteral("&Todas as descargas do filtro"));
    all->setObjectName(QStringLiteral("ExportarTodas"));
    export_->setMenu(exportMenu);
    verify_ = button(QStringLiteral("BtnVerificar"), QStringLiteral("&Verificar relatório..."), this);
    verifyChain_ = button(QStringLiteral("BtnVerificarHistorico"), QStringLiteral("Verificar &histórico..."), this);
    // Close accepts the dialog, which hides it and so runs hideEvent.
    auto* close = button(QStringLiteral("BtnFechar"), QStringLiteral("Fechar"), this);

    auto* row = new QHBoxLayout;
    for (QPushButton* b : forOneDownload_)
        row->addWidget(b);
    row->addWidget(export_);
    row->addWidget(verify_);
    row->addWidget(verifyChain_);
    row->addStretch();
    row->addWidget(close);

    connect(save, &QPushButton::clicked, this, &TFormHistorico::SalvarRelatorioClick);
    connect(print, &QPushButton::clicked, this, &TFormHistorico::ImprimirRelatorioClick);
    connect(preview, &QPushButton::clicked, this, &TFormHistorico::VisualizarImpressaoClick);
    connect(pdf, &QPushButton::clicked, this, &TFormHistorico::SalvarPdfClick);
    connect(selected, &QAction::triggered, this, &TFormHistorico::ExportarSelecionadasClick);
    connect(all, &QAction::triggered, this, &TFormHistorico::ExportarTodasClick);
    connect(verify_, &QPushButton::clicked, this, &TFormHistorico::VerificarRelatorioClick);
    connect(verifyChain_, &QPushButton::clicked, this, &TFormHistorico::VerificarHistoricoClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    return row;
}

// Each show starts the list over from its first page with the current filter fields.
void TFormHistorico::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Reload();
}

void TFormHistorico::hideEvent(QHideEvent* event) {
    ++generation_; // what was asked before the window closed is not shown any more
    // The busy flags are cleared here because replies that are still on their way will see a
    // changed generation and return before clearing them. Without this, the buttons would stay
    // disabled on the next show.
    saving_ = readingPrint_ = exporting_ = verifying_ = walking_ = false;
    QDialog::hideEvent(event);
}

// Builds the archive filter from the fields on each call, so a Reload or an export uses what is
// typed at that moment.
ArchiveFilter TFormHistorico::Filter() const {
    ArchiveFilter f;
    f.serial = cp1252::encode(serial_->text().trimmed()).bytes;
    f.computer = computer_->text().trimmed();
    if (period_->isChecked()) {
        // whole days of the PC's calendar
        f.fromUtc = from_->date().startOfDay().toUTC();
        f.toUtc = to_->date().addDays(1).startOfDay().toUTC();
    }
    return f;
}

void TFormHistorico::Reload() {
    // Reset starts a new list in the model. With an archive whose first page comes within Reset,
    // PageArrived has already run and picked a row by the time Reset returns.
    list_->Reset(&archive_, Filter());
    if (list_->Loading())
        ShowDetails(); // nothing is selected until the first page comes
    // Recomputed after Reset, because the selection may have gone with the old rows.
    EnableButtons();
}

void TFormHistorico::PageArrived(bool first) {
    // A read error outranks the unreached notice. With neither, the status line is emptied.
    if (const std::optional<ArchiveError>& e = list_->Error()) {
        // Only an Unavailable error on the first page is passed to the archive with Unavailable().
        // Any other error, or one on a later page, only shows its reason.
        if (first && e->kind == ArchiveError::Kind::Unavailable) {
            archive_.Unavailable(*e);
            status_->setText(QStringLiteral("O histórico de descargas não está disponível."));
        } else {
            status_->setText(QStringLiteral("Não foi possível ler o histórico: %1.").arg(ReasonText(*e)));
        }
    } else if (const std::optional<ArchiveError>& unreached = list_->Unreached()) {
        status_->setText(QStringLiteral("Servidor do histórico indisponível (%1): a lista mostra só as descargas "
                                        "guardadas neste computador.")
                             .arg(ReasonText(*unreached)));
    } else {
        status_->setText(QString());
    }
    if (!first)
        return;
    // the row saved again, or the newest
    const std::optional<std::pair<int, DownloadKey>> again = std::exchange(reselect_, std::nullopt);
    // The saved row is reselected only if the same row number still holds the same key. For
    // example, if the report was saved on row 3 and a newer download now sits at row 3, row 0 is
    // selected instead.
    if (again && again->first < list_->rowCount() && list_->At(again->first).key == again->second)
        downloadsView_->selectRow(again->first);
    else if (list_->rowCount() > 0)
        downloadsView_->selectRow(0);
    else
        ShowDetails();
}

void TFormHistorico::EnableButtons() {
    // The one-download buttons need a selected download; export, verify and verify history do not.
    const bool one = SelectedDownload().has_value();
    forOneDownload_.at(0)->setEnabled(one && !saving_);
    // Print, preview and PDF share readingPrint_, so only one print read runs at a time.
    for (QPushButton* b : forOneDownload_.mid(1))
        b->setEnabled(one && !readingPrint_);
    export_->setEnabled(!exporting_);
    verify_->setEnabled(!verifying_);
    verifyChain_->setEnabled(!walking_);
}

// Gives the current row when it is selected, or else the first selected row in list order. Gives
// nullopt when nothing is selected.
std::optional<DownloadKey> TFormHistorico::SelectedDownload() const {
    const QModelIndex current = downloadsView_->selectionModel()->currentIndex();
    if (current.isValid() && downloadsView_->selectionModel()->isRowSelected(current.row()))
        return list_->At(current.row()).key;
    const QList<DownloadKey> all = SelectedDownloads();
    return all.isEmpty() ? std::nullopt : std::optional(all.first());
}

QList<DownloadKey> TFormHistorico::SelectedDownloads() const {
    QList<DownloadKey> keys;
    const QModelIndexList rows = downloadsView_->selectionModel()->selectedRows();
    QList<int> numbers;
    for (const QModelIndex& i : rows)
        numbers.append(i.row());
    // Rows are sorted by number, so the keys follow the list's order whatever order the rows were
    // clicked in.
    std::sort(numbers.begin(), numbers.end()); // the list's order: newest first
    for (int r : numbers)
        keys.append(list_->At(r).key);
    return keys;
}

// Clears the whole pane first, so an empty selection or a failed read leaves it blank.
void TFormHistorico::ShowDetails() {
    tests_->removeRows(0, tests_->rowCount());
    pieces_->removeRows(0, pieces_->rowCount());
    piecesPane_->hide();
    statistics_->clear();
    chart_->SetFigures(std::nullopt);
    detailTitle_->clear();
    warnings_->clear();
    warnings_->hide();
    EnableButtons();
    const std::optional<DownloadKey> key = SelectedDownload();
    // Every call bumps the shared counter, even with nothing selected. Any reply for an earlier
    // selection then no longer matches and is dropped.
    const quint64 asked = ++*detailsAsked_;
    if (!key)
        return;
    // The title shows the loading text until the reply comes.
    detailTitle_->setText(LoadingText());
    archive_.Read<ArchiveResult<StoredDownload>>(
        this,
        [key = *key, asked, latest = detailsAsked_](IArchiveStore& store) -> ArchiveResult<StoredDownload> {
            if (latest->load() != asked)
                return ArchiveError::NotFound(); // another was selected meanwhile: not read for nothing
            return store.Download(key);
        },
        [this, key = *key, asked](const ArchiveResult<StoredDownload>& d) {
            // Checked again on the main thread, because the selection may have changed while the
            // store was being read.
            if (detailsAsked_->load() == asked)
                ShowDownload(key, d);
        });
}

void TFormHistorico::ShowDownload(const DownloadKey& key, const ArchiveResult<StoredDownload>& d) {
    detailTitle_->clear();
    // On error the title stays empty and the reason goes to the status line; the tests and pieces
    // stay as ShowDetails cleared them.
    if (!d) {
        status_->setText(QStringLiteral("Não foi possível ler a descarga: %1.").arg(ReasonText(d.error())));
        return;
    }
    const DownloadLog& log = d->log;
    // The first line is the number, time, instrument, versions, port and outcome. The second line
    // is what was declared and the witness built from the stored key and stamp.
    detailTitle_->setText(
        QStringLiteral("Descarga nº %1 de %2, etilômetro %3, software %4, hardware %5, porta %6: %7")
            .arg(DownloadNumberText(key, archive_.Shared()),
                 LocalTimeText(log.startedUtc, log.utcOffsetSeconds), InstrumentText(log.model, log.serial),
                 cp1252::decode(log.software), cp1252::decode(log.hardware), log.portName,
                 OutcomeText(log.outcome)) +
        QStringLiteral("\n%1; %2.").arg(DeclaredText(log), WitnessText(d->key, d->stamp)));
    // what the operator was told when it ended; it is kept, as it is listed here
    const QStringList warnings = DownloadWarnings(log, true);
    warnings_->setText(warnings.join(QLatin1Char('\n')));
    // The label is shown only when there is at least one warning, one per line.
    warnings_->setVisible(!warnings.isEmpty());
    ShowTests(log);
    ShowPieces(log);
}

// The tests as the report lists them, and its statistics with their chart.
void TFormHistorico::ShowTests(const DownloadLog& log) {
    // The table is 1-based: At(i) runs from 1 to Count(), and model row i - 1 receives record i.
    TestRecordTable table = RecordTable(log);
    tests_->setRowCount(table.Count());
    for (int i = 1; i <= table.Count(); ++i) {
        TestRecord& r = table.At(i);
        // Each record is decoded before its fields are read into the table.
        DecodeRecord(r);
        const QByteArray* fields[] = {&r.Number, &r.ValueText, &r.Time, &r.Date, &r.ModeText};
        for (int c = 0; c < 5; ++c)
            tests_->setItem(i - 1, c, new QStandardItem(cp1252::decode(*fields[c])));
    }
    // When BuildReportStatistics gives no bytes, the pane states how many tests came of those
    // announced, e.g. "chegaram 8 dos 10". Otherwise the text is decoded from cp1252 and trimmed.
    const QByteArray stats = BuildReportStatistics(table, log.announced);
    statistics_->setPlainText(stats.isEmpty()
                                  ? QStringLiteral("Sem estatísticas: chegaram %1 dos %2 testes anunciados.")
                                        .arg(table.Count())
                                        .arg(log.announced)
                                  : cp1252::decode(stats).trimmed());
    // The chart takes its figures from the same table and announced count as the text.
    chart_->SetFigures(CountReportStatistics(table, log.announced));
}

// Each damaged piece: after which test it came, its length and its bytes.
void TFormHistorico::ShowPieces(const DownloadLog& log) {
    // One row per fault, in the order they are stored in the log.
    pieces_->setRowCount(int(log.faults.size()));
    for (int i = 0; i < int(log.faults.size()); ++i) {
        const StreamFault& f = log.faults[i];
        // A fault with no records before it shows "(início)". Otherwise it shows the count, e.g.
        // 12 means it came after test 12.
        const QString after =
            f.recordsBefore > 0 ? QString::number(f.recordsBefore) : QStringLiteral("(início)");
        pieces_->setItem(i, 0, new QStandardItem(after));
        pieces_->setItem(i, 1, new QStandardItem(QString::number(f.bytes.size())));
        // The length column counts raw bytes, not the escaped text shown beside it.
        pieces_->setItem(i, 2, new QStandardItem(EscapedBytes(f.bytes)));
    }
    piecesPane_->setVisible(!log.faults.isEmpty());
}

// The download and its report bytes are read where the archive reads; the file name is asked for
// only after the reply, on this dialog.
void TFormHistorico::SalvarRelatorioClick() {
    const std::optional<DownloadKey> key = SelectedDownload();
    if (!key || saving_)
        return;
    saving_ = true;
    EnableButtons();
    // The generation is captured here. A reply after hide returns early, and hideEvent has already
    // cleared saving_.
    const quint64 generation = generation_;
    archive_.Read<ArchiveResult<QByteArray>>(
        this,
        [key = *key](IArchiveStore& store) -> ArchiveResult<QByteArray> {
            const ArchiveResult<StoredDownload> d = store.Download(key);
            // A failed Download passes its error on as the result.
            return d ? ReportToSave(store, *d) : ArchiveResult<QByteArray>(d.error());
        },
        [this, key = *key, generation](const ArchiveResult<QByteArray>& bytes) {
            if (generation != generation_)
                return;
            saving_ = false;
            EnableButtons();
            SaveReport(key, bytes);
        });
}

void TFormHistorico::SaveReport(const DownloadKey& key, const ArchiveResult<QByteArray>& bytes) {
    if (!bytes) {
        seams_.ShowMessage(unreadableDownload(bytes.error()));
        return;
    }
    const FileDialogRequest request{QStringLiteral("Salvar relatório"), QString(), QStringLiteral(".txt|*.txt"),
                                    QStringLiteral(".TXT"), QString()};
    const QString fileName = seams_.fileDialogs->SaveFileName(request);
    // An empty name means the dialog was cancelled; nothing is written or recorded.
    if (fileName.isEmpty())
        return;
    const SaveResult saved = SaveReportFile(fileName, *bytes);
    if (!saved.ok) {
        seams_.ShowMessage(QStringLiteral("O relatório NÃO foi salvo: %1").arg(saved.error));
        return;
    }
    // Recorded in the archive only after the file was written, with its name, the UTC time and the
    // saved bytes.
    archive_.ReportWritten(key, {fileName, seams_.Now().toUTC(), *bytes});
    seams_.ShowMessage(QStringLiteral("O relatório foi salvo com o nome de : %1").arg(QDir::toNativeSeparators(fileName)));
    // The current row and key are kept so that PageArrived can reselect them after the reload that
    // follows the recorded report.
    const int row = downloadsView_->currentIndex().row();
    if (row >= 0)
        reselect_ = std::pair(row, key);
    Reload();
}

// The keys come from the loaded rows only, so no archive read is needed before the file dialog.
void TFormHistorico::ExportarSelecionadasClick() {
    const QList<DownloadKey> keys = SelectedDownloads();
    if (keys.isEmpty()) {
        seams_.ShowMessage(QStringLiteral("Selecione uma ou mais descargas na lista."));
        return;
    }
    ExportCsv(keys);
}

void TFormHistorico::ExportarTodasClick() {
    if (exporting_)
        return;
    // Set here and cleared in the reply before ExportCsv is called. The order matters: ExportCsv
    // returns at once while exporting_ is set.
    exporting_ = true;
    EnableButtons();
    const quint64 generation = generation_;
    archive_.Read<ArchiveResult<QList<DownloadKey>>>(
        this,
        [filter = Filter()](IArchiveStore& store) -> ArchiveResult<QList<DownloadKey>> {
            const ArchiveResult<QList<DownloadSummary>> all =
                store.Downloads(filter, std::nullopt, std::numeric_limits<int>::max());
            if (!all)
                return all.error();
            QList<DownloadKey> keys;
            keys.reserve(all->size());
            for (const DownloadSummary& s : *all)
                keys.append(s.key);
            return keys;
        },
        [this, generation](const ArchiveResult<QList<DownloadKey>>& keys) {
            if (generation != generation_)
                return;
            exporting_ = false;
            EnableButtons();
            if (!keys)
                seams_.ShowMessage(QStringLiteral("Não foi possível ler o histórico: %1.").arg(ReasonText(keys.error())));
            else if (keys->isEmpty())
                seams_.ShowMessage(QStringLiteral("Nenhuma descarga atende ao filtro."));
            else
                ExportCsv(*keys);
        });
}

void TFormHistorico::ExportCsv(const QList<DownloadKey>& downloads) {
    // Only one export at a time. The file name is asked for on this dialog before the read starts.
    if (exporting_)
        return;
    const FileDialogRequest request{QStringLiteral("Exportar CSV"), QString(),
                                    QStringLiteral("Planilha CSV|*.csv"), QStringLiteral(".csv"), QString()};
    const QString fileName = seams_.fileDialogs->SaveFileName(request);
    if (fileName.isEmpty())
        return;
    exporting_ = true;
    EnableButtons();
    const quint64 generation = generation_;
    archive_.Read<QString>(
        this,
        [downloads, fileName](IArchiveStore& store) {
            QString error;
            // An empty string stands for success. On failure the text SaveCsv wrote into error is
            // returned.
            return SaveCsv(store, downloads, fileName, &error) ? QString() : error;
        },
        [this, generation, count = downloads.size(), fileName](const QString& error) {
            if (generation != generation_)
                return;
            exporting_ = false;
            EnableButtons();
            if (!error.isEmpty()) {
                seams_.ShowMessage(QStringLiteral("O arquivo CSV NÃO foi salvo: %1.").arg(error));
                return;
            }
            seams_.ShowMessage(QStringLiteral("%1 descarga(s) exportada(s) para \"%2\".")
                            .arg(count)
                            .arg(QDir::toNativeSeparators(fileName)));
        });
}

void TFormHistorico::VerificarRelatorioClick() {
    if (verifying_)
        return;
    // With an Unavailable list error there is nothing to compare the file with, so no file dialog
    // is shown.
    if (const std::optional<ArchiveError>& e = list_->Error(); e && e->kind == ArchiveError::Kind::Unavailable) {
        seams_.ShowMessage(QStringLiteral("O histórico de descargas não está disponível; não há com o que comparar."));
        return;
    }
    const FileDialogRequest request{QStringLiteral("Verificar relatório"), QString(),
                                    QStringLiteral(".txt|*.txt|Todos os arquivos|*.*"), QStringLiteral(".txt"),
                                    QString()};
    const QString fileName = seams_.fileDialogs->OpenFileName(request);
    if (fileName.isEmpty())
        return;
    verifying_ = true;
    EnableButtons();
    const quint64 generation = generation_;
    // The report file is checked against the store in the worker; its message is shown as given.
    archive_.ReadLong<ReportCheck>(
        this, [fileName](IArchiveStore& store) { return CheckReportFile(store, fileName); },
        [this, generation](const ReportCheck& check) {
            if (generation != generation_)
                return;
            verifying_ = false;
            EnableButtons();
            seams_.ShowMessage(check.message);
        });
}

// Walks the whole history in the store; only one walk runs at a time, guarded by walking_.
void TFormHistorico::VerificarHistoricoClick() {
    if (walking_)
        return;
    walking_ = true;
    EnableButtons();
    const quint64 generation = generation_;
    archive_.ReadLong<HistoryCheck>(
        this, [](IArchiveStore& store) { return CheckHistory(store); },
        [this, generation](const HistoryCheck& check) {
            if (generation != generation_)
                return;
            walking_ = false;
            EnableButtons();
            seams_.ShowMessage(check.message);
        });
}

// The selected download as it prints, read where the archive reads.
void TFormHistorico::WithSelectedPrint(std::function<void(const std::optional<PrintedDownload>&)> use) {
    const std::optional<DownloadKey> key = SelectedDownload();
    // Nothing happens without a selected download or while another print read is running.
    if (!key || readingPrint_)
        return;
    readingPrint_ = true;
    EnableButtons();
    const quint64 generation = generation_;
    archive_.Read<ArchiveResult<PrintedDownload>>(
        this, [key = *key](IArchiveStore& store) { return ArchivedPrint(store, key); },
        [this, generation, use = std::move(use)](const ArchiveResult<PrintedDownload>& printed) {
            if (generation != generation_)
                return;
            readingPrint_ = false;
            EnableButtons();
            if (!printed) {
                seams_.ShowMessage(unreadableDownload(printed.error()));
                // use still runs, given nullopt, after the message is shown.
                use(std::nullopt);
                return;
            }
            use(*printed);
        });
}

void TFormHistorico::ImprimirRelatorioClick() {
    // Print, preview and PDF differ only in what they do with the printed download once it has
    // been read.
    WithSelectedPrint([this](const std::optional<PrintedDownload>& d) { printing_.Print(d, this); });
}

void TFormHistorico::VisualizarImpressaoClick() {
    WithSelectedPrint([this](const std::optional<PrintedDownload>& d) { printing_.Preview(d, this); });
}

void TFormHistorico::SalvarPdfClick() {
    WithSelectedPrint([this](const std::optional<PrintedDownload>& d) { printing_.SavePdf(d); });
}

} // namespace zora
