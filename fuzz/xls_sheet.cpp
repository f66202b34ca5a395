// Workbook files of any content through our own check and then libfreexl, the way a sheet is
// opened: the image is written to a file and read by path.

#include "common/spreadsheet/xls_check.h"
#include "common/spreadsheet/xls_workbook.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString path =
        QDir::tempPath() + QStringLiteral("/relay-fuzz-%1.xls").arg(::getpid());
    const QByteArray image(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString problem;
    (void)xls::CheckWorkbookImage(image, problem);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(image);
    file.close();
    xls::Workbook book;
    QString error;
    (void)xls::ReadWorkbook(path, book, error);
    return 0;
}
