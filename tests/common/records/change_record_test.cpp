/*
 * Tests the change record, a CSV file of relay setting changes. Rows appended by ChangeRecord are
 * read back by ReadChangeRecord, and rows a failed write could not store are held and written
 * ahead of later ones. File names lose characters that file systems reject, and a file without the
 * record's header is refused.
 */
#include "common/records/change_record.h"

#include "common/records/csv_row.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace records {
namespace {

// Builds one row with a fixed time, program, relay and read-back text, so only the setting name
// and its two values differ between rows.
ChangeRow Row(const QString& name, const QString& old_value, const QString& new_value) {
    ChangeRow row;
    row.when = QDateTime(QDate(2026, 12, 12), QTime(9, 30, 5));
    row.program = QStringLiteral("companel");
    row.relay = {QStringLiteral("VKD2950"), QStringLiteral("V1.02"), QStringLiteral("1"), {}};
    row.name = name;
    row.old_value = old_value;
    row.new_value = new_value;
    row.readback = QStringLiteral("一致");
    return row;
}

TEST(ChangeRecord, AppendsRowsUnderOneHeaderAndReadsThemBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("记录.csv"));
    ChangeRecord record(path);
    QString error;
    ASSERT_TRUE(record.Append({Row(QStringLiteral("过流I段定值"), "5.00", "6.00")}, &error))
        << error.toStdString();
    ASSERT_TRUE(record.Append({Row(QStringLiteral("名称,带逗号"), "1", "2")}, &error));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The byte-order mark comes only at the start, and only once: the second Append adds its row
    // to the existing file without writing the header again.
    EXPECT_TRUE(bytes.startsWith(CsvBom()));
    EXPECT_EQ(bytes.count(CsvBom()), 1);

    std::vector<QStringList> rows;
    ASSERT_TRUE(ReadChangeRecord(path, &rows, &error));
    ASSERT_EQ(rows.size(), 2u);
    // Eleven columns in this order, with the setting name in column 7, which the later checks
    // index.
    EXPECT_EQ(rows[0],
              (QStringList{"2026-12-12 09:30:05", "companel", "VKD2950", "V1.02", "1", "", "",
                           QStringLiteral("过流I段定值"), "5.00", "6.00", QStringLiteral("一致")}));
    // A comma inside a name is quoted on write and read back as one field.
    EXPECT_EQ(rows[1][7], QStringLiteral("名称,带逗号"));
}

TEST(ChangeRecord, HoldsRowsAFailedWriteCouldNotStoreAndWritesThemInOrderLater) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("定值导出"));
    const QString path = folder + QStringLiteral("/r.csv");
    ChangeRecord record(path);
    QString error;
    // The folder does not exist yet: the write fails and both rows are held.
    EXPECT_FALSE(record.Append({Row("A", "1", "2"), Row("B", "3", "4")}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(record.HeldRows(), 2);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Once the folder exists, this Append first writes the two held rows, so A and B come before C
    // and nothing stays held.
    ASSERT_TRUE(record.Append({Row("C", "5", "6")}, &error)) << error.toStdString();
    EXPECT_EQ(record.HeldRows(), 0);

    std::vector<QStringList> rows;
    ASSERT_TRUE(ReadChangeRecord(path, &rows, &error));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][7], "A");
    EXPECT_EQ(rows[1][7], "B");
    EXPECT_EQ(rows[2][7], "C");
}

#ifdef Q_OS_LINUX
// On Linux /dev/full fails every write for lack of space. The error mentions 暂存, and Retry fails
// again without dropping the held row.
TEST(ChangeRecord, AFullDiskIsReportedAndTheRowsAreKept) {
    ChangeRecord record(QStringLiteral("/dev/full"));
    QString error;
    EXPECT_FALSE(record.Append({Row("A", "1", "2")}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("暂存")));
    EXPECT_EQ(record.HeldRows(), 1);
    EXPECT_FALSE(record.Retry(&error));
    EXPECT_EQ(record.HeldRows(), 1);
}
#endif

TEST(ChangeRecord, FileNameIsSafeOnEveryFileSystem) {
    // The name is the prefix, the model and the address; the version and the fourth field do not
    // appear.
    EXPECT_EQ(ChangeRecordFileName({"PQ4821", "V2", "127.0.0.1", ""}),
              QStringLiteral("定值修改记录_PQ4821_127.0.0.1.csv"));
    // Each of / : * ? becomes _, so "A/B:C*" gives A_B_C_ and "1?" gives 1_.
    EXPECT_EQ(ChangeRecordFileName({"A/B:C*", "", "1?", ""}),
              QStringLiteral("定值修改记录_A_B_C__1_.csv"));
}

TEST(ChangeRecord, RefusesAFileThatIsNotAChangeRecord) {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A plain CSV whose header is not the change record's.
    file.write("a,b\r\n1,2\r\n");
    file.close();
    std::vector<QStringList> rows;
    QString error;
    EXPECT_FALSE(ReadChangeRecord(path, &rows, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace records
