/*
 * Encodes and decodes the rows of the record files: CsvRow joins fields quoted by CsvField into
 * one UTF-8 line ending in CR LF, SplitCsvLine reverses that for one line, and SyncToDisk makes a
 * written row durable.
 */
#include "common/records/csv_row.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace records {

bool SyncToDisk(QFile& file) {
    // Qt's own buffer must reach the system first, since fsync and _commit only commit bytes the
    // system already has.
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

QString SafeFileName(QString name) {
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = u'_';
    }
    return name;
}

QByteArray CsvBom() {
    return QByteArray("\xEF\xBB\xBF", 3);
}

QString CsvField(const QString& text) {
    const bool needs_quotes =
        text.contains(u',') || text.contains(u'"') || text.contains(u'\r') || text.contains(u'\n');
    if (!needs_quotes)
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray CsvRow(const QStringList& fields) {
    QString line;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u',';
        line += CsvField(fields[i]);
    }
    QByteArray bytes = line.toUtf8();
    bytes += "\r\n";
    return bytes;
}

QStringList SplitCsvLine(const QString& line) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote adds one '"' and a lone one closes the quotes; e.g.
            // "a""b",c splits into a"b and c.
            if (c == u'"') {
                if (i + 1 < line.size() && line[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is added after the loop, so an empty line gives one empty field and a
    // trailing comma gives an empty last field.
    fields << field;
    return fields;
}

} // namespace records
