/*
 * Turns the stores' ArchiveError and ArchiveNotice values into the operator's Portuguese
 * sentences. ReasonText chooses the server's wording or the file's wording by the error's origin,
 * and gives the file's wording the subject with native separators. ArchiveUnavailableMessage and
 * NoticeMessage wrap such a reason into a whole message. Plain not-found errors give an empty
 * reason, so the caller's own sentence says what was missing.
 */
#include "archive/archivetexts.h"

#include <QDir>
#include <QHash>

namespace zora {

namespace {

// "<type> <name>" as sqlite_master lists an object, in words.
QString objectText(const QString& detail) {
    // A type missing from this table is shown as it came, because value() falls back to the
    // English word.
    static const QHash<QString, QString> types = {{QStringLiteral("table"), QStringLiteral("tabela")},
                                                  {QStringLiteral("index"), QStringLiteral("índice")},
                                                  {QStringLiteral("trigger"), QStringLiteral("gatilho")},
                                                  {QStringLiteral("view"), QStringLiteral("visão")}};
    // The first space splits the detail; the name runs from the second section to the end. For
    // example, "index idx a" gives índice "idx a".
    const QString type = detail.section(QLatin1Char(' '), 0, 0);
    return QStringLiteral("%1 \"%2\"").arg(types.value(type, type), detail.section(QLatin1Char(' '), 1));
}

// Why a value of zora.ini was refused (`key`).
QString settingText(const QString& key) {
    // Only "tls" lists the values it accepts. The server is not used while the setting is refused.
    if (key == QLatin1String("tls"))
        return QStringLiteral(
            "o valor de \"tls\" em zora.ini não é válido (use disable, allow, prefer, require,"
            " verify-ca ou verify-full)");
    // These two keys are refused only for not being numbers.
    if (key == QLatin1String("port") || key == QLatin1String("connect_timeout"))
        return QStringLiteral("o valor de \"%1\" em zora.ini não é um número válido").arg(key);
    // Any other key gets the general wording, which lists the characters a setting may not hold.
    return QStringLiteral("o valor de \"%1\" em zora.ini não é válido (não pode ter espaços, tabulações,"
                          " aspas, vírgulas, \"\\\", \";\" nem \"=\")")
        .arg(key);
}

// `file` names the file or folder concerned. `detail` is read only for UnknownLayout and in the
// default branch.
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
    case Cause::UnknownLayout:
        return QStringLiteral(
                   "o arquivo \"%1\" não tem a estrutura que o ZORA cria (%2); por segurança ele não"
                   " foi usado (ele foi mantido como está)")
            .arg(file, objectText(detail));
    case Cause::SymbolicLink:
        return QStringLiteral(
                   "\"%1\" é um link simbólico, não o próprio arquivo; por segurança ele não foi usado"
                   " (ele foi mantido como está)")
            .arg(file);
    case Cause::OtherOwner:
        return QStringLiteral("o arquivo \"%1\" pertence a outro usuário; por segurança ele não foi usado"
                              " (ele foi mantido como está)")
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
    // The default branch covers Other and any server-only cause that carries a local origin; an
    // empty detail is replaced by "erro desconhecido".
    default:
        return QStringLiteral("erro no arquivo \"%1\" (%2)")
            .arg(file, detail.isEmpty() ? QStringLiteral("erro desconhecido") : detail);
    }
}

// Server wording takes no subject, because these sentences name the server's archive rather than a
// path.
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
    case Cause::BadSetting:
        return settingText(detail);
    // `detail` holds the conflicting download's identification, so the operator can name it to
    // whoever runs the server.
    case Cause::UidConflict:
        return QStringLiteral(
                   "o servidor do histórico já tem outra descarga, diferente, com a mesma identificação"
                   " (%1)")
            .arg(detail);
    // On the server, Busy means another program held the lock that prepares the archive's layout,
    // not a locked file.
    case Cause::Busy:
        return QStringLiteral("o histórico no servidor está sendo preparado por outro programa há tempo demais"
                              " (a trava de preparação do histórico está ocupada)");
    // The default branch covers Other and the file-only causes, quoting the database's words in
    // the detail.
    default:
        return QStringLiteral("o servidor do histórico não completou a operação (%1)").arg(detail);
    }
}

} // namespace

QString ReasonText(const ArchiveError& error) {
    // An empty result tells the caller to use its own not-found sentence.
    if (error.cause == ArchiveError::Cause::None)
        return {};
    // Only the origin decides the wording, so a server error with a file-like cause still gets a
    // server sentence.
    if (error.origin == DownloadKey::Origin::Server)
        return serverReason(error.cause, error.detail);
    return fileReason(error.cause, QDir::toNativeSeparators(error.subject), error.detail);
}

QString ArchiveUnavailableMessage(const QString& reason) {
    return QStringLiteral("O histórico de descargas não está disponível: %1. Os relatórios continuam sendo "
                          "salvos normalmente.")
        .arg(reason);
}

QString NoticeMessage(const ArchiveNotice& notice) {
    // `why` is empty when the notice carries no error, or when its error is a plain not-found.
    const QString why = notice.why ? ReasonText(*notice.why) : QString();
    switch (notice.kind) {
    // The two "kept on this PC" kinds ignore `why`. Their sentence is the same whatever made the
    // server refuse.
    case ArchiveNotice::Kind::KeptOnThisPc:
        return QStringLiteral(
            "Servidor do histórico indisponível; a descarga foi guardada neste computador e será "
            "enviada depois.");
    case ArchiveNotice::Kind::ReportKeptOnThisPc:
        return QStringLiteral(
            "Servidor do histórico indisponível; o relatório foi guardado neste computador e será "
            "enviado depois.");
    case ArchiveNotice::Kind::ServerUnused:
        return QStringLiteral("O servidor do histórico não será usado: %1. As descargas são guardadas neste "
                              "computador e serão enviadas quando o arquivo for corrigido.")
            .arg(why);
    case ArchiveNotice::Kind::UidConflict:
        return QStringLiteral(
                   "Uma descarga guardada neste computador não foi enviada: %1. Ela continua guardada "
                   "neste computador; avise o responsável pelo servidor do histórico.")
            .arg(why);
    case ArchiveNotice::Kind::FileUnused:
        return QStringLiteral(
                   "O histórico deste computador não está disponível: %1. As descargas vão direto para "
                   "o servidor do histórico.")
            .arg(why);
    }
    // Reached only for a kind outside the enumerators, and then it shows the bare reason.
    return why;
}

} // namespace zora
