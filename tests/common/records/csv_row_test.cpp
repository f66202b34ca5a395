/*
 * Checks that CsvRow quotes only fields holding a comma, a quote or a line break, doubles inner
 * quotes, leaves an empty field unquoted and ends the row with CR LF, and that SplitCsvLine undoes
 * this.
 */
#include "common/records/csv_row.h"

#include <gtest/gtest.h>

namespace records {
namespace {

TEST(CsvRow, QuotesOnlyWhatNeedsItAndSplitsBack) {
    const QStringList fields = {QStringLiteral("Ia"),
                                QStringLiteral("1,5"),
                                QStringLiteral("说\"明\""),
                                QStringLiteral("两\r\n行"),
                                QString(),
                                QStringLiteral("末")};
    const QByteArray row = CsvRow(fields);
    EXPECT_EQ(row, QStringLiteral("Ia,\"1,5\",\"说\"\"明\"\"\",\"两\r\n行\",,末\r\n").toUtf8());
    // The split input leaves out the two-line field, since one line cannot hold it.
    EXPECT_EQ(SplitCsvLine(QStringLiteral("Ia,\"1,5\",\"说\"\"明\"\"\",,末")),
              (QStringList{QStringLiteral("Ia"), QStringLiteral("1,5"), QStringLiteral("说\"明\""),
                           QString(), QStringLiteral("末")}));
}

} // namespace
} // namespace records
