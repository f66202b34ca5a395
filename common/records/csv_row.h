#pragma once
// CSV rows for the files the programs append to (recordings, change records): UTF-8,
// comma-separated, CR LF line ends, quoting only where a field needs it.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QFile;

namespace records {

// The UTF-8 byte-order mark written at the start of every new CSV file.
QByteArray CsvBom();

// One field, quoted when it holds ',', '"', CR or LF (embedded quotes doubled).
QString CsvField(const QString& text);

// A whole row as UTF-8 bytes, ending in CR LF.
QByteArray CsvRow(const QStringList& fields);

// Splits one line (without its line end) back into fields; the inverse of CsvRow for the
// files we write. A quoted field may not span lines here: callers read line by line.
QStringList SplitCsvLine(const QString& line);

// Flushes `file` and has the system put it on the disk before returning: a row reported as
// written survives a power cut.
bool SyncToDisk(QFile& file);

// `name` with the characters that may not stand in a file name on Windows or Linux
// (\ / : * ? " < > | and control characters) replaced by '_'.
QString SafeFileName(QString name);

} // namespace records
