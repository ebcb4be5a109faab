#include "archive/history.h"

#include "platform/cp1252.h"
#include "records/testreport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace zora {

QString OutcomeText(DownloadOutcome outcome) {
    switch (outcome) {
    case DownloadOutcome::Complete:
        return QStringLiteral("Completa");
    case DownloadOutcome::FewerThanAnnounced:
        return QStringLiteral("Menos testes que os anunciados");
    case DownloadOutcome::TimedOut:
        return QStringLiteral("Sem resposta (tempo esgotado)");
    case DownloadOutcome::InvalidTotal:
        return QStringLiteral("Número de testes inválido");
    case DownloadOutcome::LineLost:
        return QStringLiteral("Conexão perdida");
    case DownloadOutcome::Interrupted:
        return QStringLiteral("Interrompida");
    }
    return QStringLiteral("Desconhecida");
}

QString LocalTimeText(const QDateTime& utc, int utcOffsetSeconds) {
    return utc.toOffsetFromUtc(utcOffsetSeconds).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString InstrumentText(const QByteArray& model, const QByteArray& serial) {
    return QStringLiteral("%1 nº %2").arg(cp1252::decode(model).trimmed(), cp1252::decode(serial).trimmed());
}

QString DownloadNumberText(qint64 id) {
    return id < 0 ? QStringLiteral("%1 (local)").arg(-id) : QString::number(id);
}

QString ComputerText(const QString& computer, bool waiting) {
    const QString name = computer.isEmpty() ? QStringLiteral("(desconhecido)") : computer;
    return waiting ? QStringLiteral("%1 (aguardando envio)").arg(name) : name;
}

TestRecordTable RecordTable(const DownloadLog& log) {
    TestRecordTable table;
    int n = 0;
    for (const QByteArray& r : log.records)
        table.StoreRecord(++n, r);
    return table;
}

QByteArray RebuildReport(const DownloadLog& log) {
    ReportHeader h;
    h.model = log.model;
    h.serial = log.serial;
    h.software = log.software;
    h.hardware = log.hardware;
    h.dateText = cp1252::fromLiteral(log.dateTyped);
    h.timeText = log.endedUtc.toOffsetFromUtc(log.utcOffsetSeconds).time().toString(QStringLiteral("hh:mm:ss")).toLatin1();
    TestRecordTable table = RecordTable(log);
    return BuildTestReport(h, table, log.announced);
}

QByteArray ReportStatistics(const DownloadLog& log) {
    TestRecordTable table = RecordTable(log);
    return BuildReportStatistics(table, log.announced);
}

std::optional<QByteArray> ReportToSave(IArchiveStore& store, const StoredDownload& download) {
    const std::optional<QByteArray> first = store.FirstReport(download.id);
    if (first)
        return first;
    if (!store.Error().isEmpty())
        return std::nullopt;
    return RebuildReport(download.log);
}

ReportCheck CheckReportFile(IArchiveStore& store, const QString& path) {
    ReportCheck check;
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.error() != QFileDevice::NoError) {
        check.verdict = ReportCheck::Unreadable;
        check.message = QStringLiteral("Não foi possível ler o arquivo \"%1\" (%2).")
                            .arg(QDir::toNativeSeparators(path), file.errorString());
        return check;
    }
    const std::optional<ReportMatch> match = store.FindReport(hash.result(), file.size());
    std::optional<StoredDownload> download;
    if (match)
        download = store.Download(match->download);
    if (!download) {
        if (!store.Error().isEmpty()) {
            check.verdict = ReportCheck::ArchiveFailed;
            check.message = QStringLiteral("Não foi possível consultar o histórico: %1.").arg(store.Error());
            return check;
        }
        check.verdict = ReportCheck::NotWrittenHere;
        check.message = QStringLiteral("O arquivo \"%1\" não corresponde a nenhum relatório gravado pelo ZORA: "
                                       "ele foi alterado ou tem outra origem.")
                            .arg(QDir::toNativeSeparators(path));
        return check;
    }
    const DownloadLog& log = download->log;
    check.verdict = ReportCheck::Intact;
    check.message = QStringLiteral("Relatório íntegro: descarga nº %1 de %2, etilômetro %3, %4 testes. "
                                   "Gravado pelo ZORA em %5 como \"%6\".")
                        .arg(DownloadNumberText(download->id), LocalTimeText(log.startedUtc, log.utcOffsetSeconds),
                             InstrumentText(log.model, log.serial), QString::number(log.records.size()),
                             LocalTimeText(match->writtenUtc, log.utcOffsetSeconds),
                             QDir::toNativeSeparators(match->path));
    return check;
}

} // namespace zora
