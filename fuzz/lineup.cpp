// Line-up files of any content through relayctl's reader, as CSV and as INI: every entry it
// accepts names a family it knows and a file.

#include "relayctl/lineup.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the form, the rest is the file.
    if (size < 1)
        return 0;
    const QString path =
        QDir::tempPath() + QStringLiteral("/relay-fuzz-lineup-%1.%2")
                               .arg(::getpid())
                               .arg(data[0] & 1 ? QStringLiteral("ini") : QStringLiteral("csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    }
    std::vector<relayctl::LineupEntry> entries;
    QString error;
    if (relayctl::ReadLineup(path, &entries, &error))
        for (const relayctl::LineupEntry& e : entries)
            if ((e.family != QLatin1String("vkd") && e.family != QLatin1String("pq")) ||
                e.file.isEmpty())
                std::abort();
    QFile::remove(path);
    return 0;
}
