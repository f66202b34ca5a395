// Writes lanpanel's report template (遥测模板/模拟量模板.xlt) with our own workbook writer.
// The shipped file is this program's output; a test checks that the two still agree.
//     make-report-template <path of the .xlt to write>

#include "lanpanel/ui/check_sheet.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make-report-template <file.xlt>\n");
        return 2;
    }
    QString error;
    if (!xls::WriteWorkbook(args[1], lanpanel::ui::ReportTemplateBook(), error)) {
        std::fprintf(stderr, "%s", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
