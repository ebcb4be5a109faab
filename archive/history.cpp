#include "archive/history.h"

#include "archive/archivetexts.h"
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

QString DownloadNumberText(const DownloadKey& key, bool shared) {
    if (shared && key.origin == DownloadKey::Origin::Local)
        return QStringLiteral("%1 (local)").arg(key.id);
    return QString::number(key.id);
}

QString ComputerText(const QString& computer, bool waiting) {
    const QString name = computer.isEmpty() ? QStringLiteral("(desconhecido)") : computer;
    return waiting ? QStringLiteral("%1 (aguardando envio)").arg(name) : name;
}

QString ArchivePlaceText(const DownloadKey& key, bool shared) {
    if (key.origin == DownloadKey::Origin::Server)
        return QStringLiteral("descarga nº %1 do histórico compartilhado").arg(key.id);
    return QStringLiteral("descarga nº %1 do histórico deste computador")
        .arg(DownloadNumberText(key, shared));
}

ArchiveResult<QString> FirstReportSha256(IArchiveStore& store, const DownloadKey& download) {
    const ArchiveResult<QByteArray> first = store.FirstReport(download);
    if (first.notFound())
        return QString();
    if (!first)
        return first.error();
    return QString::fromLatin1(QCryptographicHash::hash(*first, QCryptographicHash::Sha256).toHex());
}

QString EscapedBytes(const QByteArray& bytes) {
    const QString decoded = cp1252::decode(bytes); // one character a byte
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const QChar c = decoded[i];
        // a blank other than the plain one (a no-break space) would pass for a plain one
        const bool shows = c == QLatin1Char(' ') || (c.isPrint() && !c.isSpace());
        if (shows && c != QLatin1Char('\\'))
            text += c;
        else
            text += QStringLiteral("\\x") + QString::number(static_cast<unsigned char>(bytes[i]), 16)
                                                .rightJustified(2, QLatin1Char('0'))
                                                .toUpper();
    }
    return text;
}

TestRecordTable RecordTable(const DownloadLog& log) {
    return RecordTableOf(log.records);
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

ArchiveResult<QByteArray> ReportToSave(IArchiveStore& store, const StoredDownload& download) {
    ArchiveResult<QByteArray> first = store.FirstReport(download.key);
    if (first.notFound())
        return RebuildReport(download.log);
    return first;
}

namespace {

ReportCheck NotWrittenHere(const QString& path) {
    return {ReportCheck::NotWrittenHere,
            QStringLiteral("O arquivo \"%1\" não corresponde a nenhum relatório gravado"
                           " pelo ZORA: ele foi alterado ou tem outra origem.")
                .arg(QDir::toNativeSeparators(path))};
}

ReportCheck ArchiveFailed(const ArchiveError& error) {
    return {ReportCheck::ArchiveFailed,
            QStringLiteral("Não foi possível consultar o histórico: %1.").arg(ReasonText(error))};
}

} // namespace

ReportCheck CheckReportFile(IArchiveStore& store, const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.error() != QFileDevice::NoError)
        return {ReportCheck::Unreadable, QStringLiteral("Não foi possível ler o arquivo \"%1\" (%2).")
                                             .arg(QDir::toNativeSeparators(path), file.errorString())};
    const ArchiveResult<ReportMatch> match = store.FindReport(hash.result(), file.size());
    if (!match)
        return match.notFound() ? NotWrittenHere(path) : ArchiveFailed(match.error());
    const ArchiveResult<StoredDownload> download = store.Download(match->download);
    if (!download)
        return download.notFound() ? NotWrittenHere(path) : ArchiveFailed(download.error());
    const DownloadLog& log = download->log;
    return {ReportCheck::Intact,
            QStringLiteral("Relatório íntegro: descarga nº %1 de %2, etilômetro %3, %4 testes. "
                           "Gravado pelo ZORA em %5 como \"%6\".")
                .arg(DownloadNumberText(download->key, store.Shared()),
                     LocalTimeText(log.startedUtc, log.utcOffsetSeconds),
                     InstrumentText(log.model, log.serial), QString::number(log.records.size()),
                     LocalTimeText(match->writtenUtc, log.utcOffsetSeconds),
                     QDir::toNativeSeparators(match->path))};
}

} // namespace zora
