// Delimited text files of any content through CSpreadSheet: loading, splitting every row,
// and writing the sheet back unchanged.

#include "common/spreadsheet/spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString path =
        QDir::tempPath() + QStringLiteral("/relay-fuzz-%1.csv").arg(::getpid());
    // The first byte picks the separator, the rest is the file.
    if (size < 1)
        return 0;
    static const char* const kSeparators[] = {",", ";", "\t", "\",\"", "|"};
    const QString separator = QString::fromLatin1(kSeparators[data[0] % 5]);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    }
    CSpreadSheet sheet(path, separator, false);
    QStringList values;
    for (int r = 1; r <= sheet.RowCount() && r <= 4096; ++r)
        if (!sheet.SplitRow(values, r))
            std::abort(); // a row the sheet counted but cannot give back
    sheet.StartBatch();
    (void)sheet.PutRow(values, 0, false);
    (void)sheet.WriteBack();
    return 0;
}
