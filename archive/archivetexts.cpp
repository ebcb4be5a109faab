#include "archive/archivetexts.h"

#include <QDir>

namespace zora {

namespace {

QString fileReason(ArchiveError::Cause cause, const QString& file, const QString& detail) {
    using Cause = ArchiveError::Cause;
    switch (cause) {
    case Cause::PathIsFolder:
        return QStringLiteral("\"%1\" é uma pasta, não um arquivo").arg(file);
    case Cause::FolderNotMade:
        return QStringLiteral("não foi possível criar a pasta \"%1\"").arg(file);
    case Cause::NoDriver:
        return QStringLiteral("o suporte a SQLite não está instalado");
    case Cause::NotAnArchive:
        return QStringLiteral("o arquivo \"%1\" não é um histórico do ZORA (ele foi mantido como está)")
            .arg(file);
    case Cause::NewerVersion:
        return QStringLiteral("o arquivo \"%1\" foi gravado por uma versão mais nova do ZORA").arg(file);
    case Cause::Busy:
        return QStringLiteral("o arquivo \"%1\" está ocupado por outro programa há tempo demais").arg(file);
    case Cause::DiskFull:
        return QStringLiteral("o disco onde fica \"%1\" está cheio").arg(file);
    case Cause::Damaged:
        return QStringLiteral("o arquivo \"%1\" não é um histórico válido ou está danificado"
                              " (ele foi mantido como está)")
            .arg(file);
    case Cause::NotWritable:
        return QStringLiteral("não é possível gravar em \"%1\"").arg(file);
    case Cause::ReadWriteError:
        return QStringLiteral("erro de leitura ou gravação em \"%1\"").arg(file);
    case Cause::OutOfMemory:
        return QStringLiteral("falta memória");
    default:
        return QStringLiteral("erro no arquivo \"%1\" (%2)")
            .arg(file, detail.isEmpty() ? QStringLiteral("erro desconhecido") : detail);
    }
}

QString serverReason(ArchiveError::Cause cause, const QString& detail) {
    using Cause = ArchiveError::Cause;
    switch (cause) {
    case Cause::NoDriver:
        return QStringLiteral("o suporte a PostgreSQL não está instalado");
    case Cause::NewerVersion:
        return QStringLiteral("o histórico no servidor foi gravado por uma versão mais nova do ZORA");
    case Cause::NoConnection:
        return QStringLiteral("não foi possível conectar ao servidor do histórico (%1)").arg(detail);
    case Cause::ReportWithoutDownload:
        return QStringLiteral("a descarga do relatório não está no servidor do histórico");
    default:
        return QStringLiteral("o servidor do histórico não completou a operação (%1)").arg(detail);
    }
}

} // namespace

QString ReasonText(const ArchiveError& error) {
    if (error.cause == ArchiveError::Cause::None)
        return {};
    if (error.origin == DownloadKey::Origin::Server)
        return serverReason(error.cause, error.detail);
    return fileReason(error.cause, QDir::toNativeSeparators(error.subject), error.detail);
}

QString ArchiveUnavailableMessage(const QString& reason) {
    return QStringLiteral("O histórico de descargas não está disponível: %1. Os relatórios continuam sendo "
                          "salvos normalmente.")
        .arg(reason);
}

QString ServerUnavailableMessage() {
    return QStringLiteral(
        "Servidor do histórico indisponível; a descarga foi guardada neste computador e será "
        "enviada depois.");
}

} // namespace zora
