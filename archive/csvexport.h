#pragma once
// The archived tests as a spreadsheet file, the way Brazilian spreadsheets open it without
// asking: UTF-8 with a byte-order mark, ";" between fields, fields quoted when they hold ";",
// quotes or line breaks (quotes doubled), CR LF after every row, a title row first. A field that
// begins with "=", "+", "-", "@", a tab or CR gets a leading apostrophe, so that it opens as
// text and never as a formula.
// On the thread of the store it reads.

#include "archivestore.h"

#include <QString>

class QIODevice;

namespace zora {

// One field, quoted when it needs to be.
QByteArray CsvField(const QString& text);

// Writes the title row and one row per test of the downloads, in the order given. False with
// *error set (Portuguese) when the archive could not be read or the device not written.
bool WriteCsv(IArchiveStore& store, const QList<DownloadKey>& downloads, QIODevice& out, QString* error);

// The same into a file that appears only when complete; an earlier file is replaced whole or
// left as it was.
bool SaveCsv(IArchiveStore& store, const QList<DownloadKey>& downloads, const QString& path, QString* error);

} // namespace zora
