/*
 * Reads a line-up file into LineupEntry values: a CSV reader when the path ends in .csv in any
 * case, an INI-style reader otherwise. Both readers gather each relay's keys into a map with
 * lowercase keys and pass it, with the file's folder, to Fill. Fill checks family, target,
 * address, zone and file, then resolves the file path. The first bad entry stops reading with its
 * reason; entries read before it stay in the vector. A file that yields no entry is an error too.
 */
#include "lineup.h"

#include "cli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>

namespace relayctl {

namespace {

QString DefaultName(int n) {
    return T("第%1台", "relay %1").arg(n);
}

// Keys of either file form, as the line-up gives them.
bool Fill(LineupEntry* e, const QMap<QString, QString>& keys, const QDir& base, QString* error) {
    // Family is lowercased, so "PQ" is accepted.
    e->family = keys.value(QStringLiteral("family")).trimmed().toLower();
    e->target = keys.value(QStringLiteral("target")).trimmed();
    if (e->target.isEmpty())
        e->target = keys.value(e->family == QLatin1String("pq") ? QStringLiteral("ip")
                                                                : QStringLiteral("port"))
                        .trimmed();
    const QString address = keys.value(QStringLiteral("address")).trimmed();
    const QString file = keys.value(QStringLiteral("file")).trimmed();
    QString zone = keys.value(QStringLiteral("zone")).trimmed();
    if (zone.isEmpty())
        zone = QStringLiteral("1");
    // A missing address is accepted and leaves address at its default of 0, and a missing zone
    // becomes 1. Text such as "x" in either key fails.
    bool okAddress = address.isEmpty(), okZone = false;
    if (!address.isEmpty())
        e->address = address.toInt(&okAddress);
    e->zone = zone.toInt(&okZone);
    if (e->family != QLatin1String("vkd") && e->family != QLatin1String("pq")) {
        *error = T("%1：family 须为 vkd 或 pq", "%1: family must be vkd or pq").arg(e->name);
        return false;
    }
    if (e->target.isEmpty() || file.isEmpty() || !okAddress || !okZone) {
        *error = T("%1：缺少端口/IP、文件，或地址、区号不是数字",
                   "%1: port/IP or file missing, or address or zone not a number")
                     .arg(e->name);
        return false;
    }
    // Relative names are resolved from the line-up's folder and absolute ones are kept. cleanPath
    // removes ".." steps, so "../a.xls" beside /x/y/lineup.ini becomes /x/a.xls.
    e->file = QDir::cleanPath(base.absoluteFilePath(file));
    return true;
}

} // namespace

bool ReadLineup(const QString& path, std::vector<LineupEntry>* entries, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = T("无法读取 %1", "cannot read %1").arg(path);
        return false;
    }
    const QDir base = QFileInfo(path).absoluteDir();
    QTextStream in(&f);
    QStringList lines;
    while (!in.atEnd())
        lines << in.readLine();
    // The byte-order mark is dropped so that the first header cell or section name matches.
    if (!lines.isEmpty() && lines[0].startsWith(QChar(0xFEFF)))
        lines[0].remove(0, 1);
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        QStringList header;
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // A plain comma split with no quoting: a quoted cell that holds a comma shifts every
            // later column.
            const QStringList cells = line.split(QLatin1Char(','));
            // The first line that is neither blank nor a comment is the header.
            if (header.isEmpty()) {
                for (const QString& c : cells)
                    header << c.trimmed().toLower();
                continue;
            }
            QMap<QString, QString> keys;
            for (int i = 0; i < header.size() && i < cells.size(); ++i)
                keys.insert(header[i], cells[i]);
            LineupEntry e;
            e.name = keys.value(QStringLiteral("name")).trimmed();
            if (e.name.isEmpty())
                e.name = DefaultName(static_cast<int>(entries->size()) + 1);
            if (!Fill(&e, keys, base, error))
                return false;
            entries->push_back(e);
        }
    } else {
        QString section;
        QMap<QString, QString> keys;
        const auto flush = [&]() {
            // Keys that come before the first [section] are never used, because section is still
            // null until a bracket line is seen.
            if (section.isNull())
                return true;
            LineupEntry e;
            e.name = section;
            if (!Fill(&e, keys, base, error))
                return false;
            entries->push_back(e);
            return true;
        };
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
                line.startsWith(QLatin1Char('#')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                if (!flush())
                    return false;
                section = line.mid(1, line.size() - 2).trimmed();
                keys.clear();
                continue;
            }
            const int eq = line.indexOf(QLatin1Char('='));
            // A line with no "=", or one that starts with "=", is skipped without a message. A
            // repeated key keeps its last value.
            if (eq > 0)
                keys.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
        }
        // The last section has no following bracket line, so it is flushed here.
        if (!flush())
            return false;
    }
    if (entries->empty()) {
        *error = T("%1 中没有装置", "%1 lists no relay").arg(path);
        return false;
    }
    return true;
}

} // namespace relayctl
