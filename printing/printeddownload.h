#pragma once
// What the printed report shows of one download: plain values taken from the download as it
// was kept, and the two the archive gives it, the SHA-256 of its text report and where it
// stands in the history, so that a paper copy can be checked against both. Main thread only.

#include "records/downloadlog.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace zora {

struct PrintedDownload {
    QByteArray model, serial, software, hardware; // the identification as received, Windows-1252
    QString dateTyped;                            // the date typed for the communication, dd/mm/yyyy
    QDateTime downloadTime;                       // the download's start in the PC's time of that moment
    QString computer;                             // the PC that made it; empty when unknown
    int announced = 0;         // the total the instrument announced: the table lists records up to it
    QList<QByteArray> records; // the 29-byte records in arrival order, numbered from 1
    QStringList warnings;      // what the operator was told of missing, extra or damaged pieces
    QString reportSha256;      // SHA-256 of the text report as archived, hexadecimal; empty: none written
                               // (or none known, for a download that was not kept)
    QString archivePlace;      // where the download stands in the history; empty: it was not kept
};

// The printed values of a download as kept. An empty archivePlace means it could not be kept,
// which its warnings then say as the operator was told.
PrintedDownload PrintedDownloadOf(const DownloadLog& log, const QString& reportSha256,
                                  const QString& archivePlace);

// "<model> nº <serial>, descarga de dd/MM/yyyy HH:mm:ss": the instrument and the download's
// time, as the PDF's title names them.
QString PrintedDownloadTitle(const PrintedDownload& d);

} // namespace zora
