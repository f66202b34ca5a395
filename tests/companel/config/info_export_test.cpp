// The information export: both sheets, their typed columns and value texts, read back by
// independent readers; a second export within the same minute; failures that say where.

#include "common/spreadsheet/spreadsheet.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "companel/config/info_export.h"
#include "tests/common/spreadsheet/readback.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace companel {
namespace {

// Rows of cells; "#n" is a number cell, an empty text no cell at all.
using Grid = std::vector<QStringList>;
readback::DumpSheet SheetOf(const QString& name, const Grid& grid) {
    readback::DumpSheet sheet;
    sheet.name = name;
    for (std::size_t r = 0; r < grid.size(); ++r)
        for (int c = 0; c < grid[r].size(); ++c) {
            const QString& v = grid[r][c];
            if (v.isEmpty())
                continue;
            readback::DumpCell cell;
            cell.row = static_cast<std::uint32_t>(r);
            cell.column = static_cast<std::uint16_t>(c);
            if (v.startsWith(QLatin1Char('#'))) {
                cell.type = 'n';
                cell.number = v.mid(1).toDouble();
            } else {
                cell.text = v;
            }
            sheet.cells.push_back(cell);
        }
    return sheet;
}

void Name(char (&field)[kTextSize], const char* utf8) {
    support::CopyGbkField(field, kTextSize, support::ToGbk(QString::fromUtf8(utf8)));
}

struct Tables {
    std::unique_ptr<SettingTable> s = std::make_unique<SettingTable>();
    std::unique_ptr<ParameterTable> p = std::make_unique<ParameterTable>();
    Tables() {
        std::memset(s.get(), 0, sizeof(SettingTable));
        std::memset(p.get(), 0, sizeof(ParameterTable));
        std::fill(std::begin(s->RawValue), std::end(s->RawValue), kNoValue);
        std::fill(std::begin(p->RawValue), std::end(p->RawValue), kNoValue);
    }
};

// Settings: an option, a three-decimal number, one never uploaded, an option value past its
// texts. Parameters: a plain value, one never uploaded, a bit rate, one with its name hidden.
Tables Sample() {
    Tables t;
    SettingTable& s = *t.s;
    s.Number = 4;
    Name(s.Name[0], "过流保护");
    s.ValueNmuber[0] = 2;
    Name(s.ValueDescribe[0][0], "退出");
    Name(s.ValueDescribe[0][1], "投入");
    s.RawValue[0] = 1;
    Name(s.Name[1], "过流定值");
    s.CC2[1] = 1000;
    s.RawValue[1] = 1234;
    s.Scaled[1] = 1.234f;
    Name(s.Name[2], "时限");
    s.CC2[2] = 100;
    Name(s.Name[3], "重合闸");
    s.ValueNmuber[3] = 2;
    s.RawValue[3] = 5;
    ParameterTable& p = *t.p;
    p.Number = 4;
    Name(p.Name[0], "装置地址");
    p.RawValue[0] = 1;
    Name(p.Name[1], "CT变比");
    Name(p.Name[2], "波特率");
    p.RawValue[2] = 19200;
    Name(p.Name[3], "保留");
    p.ShowName[3] = 0;
    p.RawValue[3] = 7;
    return t;
}

bool OptionWhereTexts(const SettingTable& s, std::size_t i) {
    return s.ValueNmuber[i] != 0;
}

class InfoExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        support::SetAppDir(dir_.path());
    }
    bool Export(const QString& path, const Tables& t, QString* error) {
        return WriteInfoWorkbook(
            path, *t.s, *t.p, [&](std::size_t i) { return OptionWhereTexts(*t.s, i); }, error);
    }
    QTemporaryDir dir_;
};

const QStringList kHeader = {QStringLiteral("序号"), QStringLiteral("名称"),
                             QStringLiteral("设定值")};

// What the sample tables give.
readback::Dump SampleWorkbook() {
    return {
        SheetOf(QStringLiteral("定值"), {kHeader,
                                         {"#1", "过流保护", "投入"},
                                         {"#2", "过流定值", "1.23"}, // two decimals here
                                         {"#3", "时限", ""},         // never uploaded
                                         {"#4", "重合闸", "5"}}),
        SheetOf(QStringLiteral("参数"), {kHeader,
                                         {"#1", "装置地址", "#1"},
                                         {"#2", "CT变比", "#65535"},
                                         {"#3", "波特率", "#19200"},
                                         {"#4", "保留", "#7"}}),
    };
}

} // namespace

// The name says which relay and when; a second export in the same minute, or of another relay,
// never lands on an earlier file.
TEST_F(InfoExportTest, FileNameNamesTheRelayAndTheMinuteAndIsNeverTaken) {
    const QDateTime at(QDate(2026, 3, 4), QTime(9, 5, 59));
    const QString first = InfoExportPath(at, 1);
    EXPECT_EQ(first, dir_.path() + QStringLiteral("/信息导出/VKD2950_地址1_26-03-04 09.05.xls"));
    QString error;
    ASSERT_TRUE(Export(first, Sample(), &error)) << error.toStdString();
    const QString second = InfoExportPath(at, 1);
    EXPECT_EQ(second,
              dir_.path() + QStringLiteral("/信息导出/VKD2950_地址1_26-03-04 09.05 (2).xls"));
    ASSERT_TRUE(Export(second, Tables(), &error)) << error.toStdString();
    EXPECT_EQ(InfoExportPath(at, 1),
              dir_.path() + QStringLiteral("/信息导出/VKD2950_地址1_26-03-04 09.05 (3).xls"));
    EXPECT_EQ(InfoExportPath(at, 17),
              dir_.path() + QStringLiteral("/信息导出/VKD2950_地址17_26-03-04 09.05.xls"));
    // The first export still holds its rows.
    EXPECT_TRUE(readback::ReadersAgree(first, SampleWorkbook()));
}

TEST_F(InfoExportTest, BothSheetsReadBackByIndependentReaders) {
    const Tables t = Sample();
    const QString path = InfoExportPath(QDateTime(QDate(2026, 3, 4), QTime(9, 5)), 1);
    QString error;
    ASSERT_TRUE(Export(path, t, &error)) << error.toStdString();
    EXPECT_TRUE(readback::ReadersAgree(path, SampleWorkbook()));
}

// A workbook written again (by a caller that chose its name) keeps its header, takes the new rows
// and keeps the surplus.
TEST_F(InfoExportTest, WritingIntoAnExistingWorkbookReplacesRowsAndKeepsSurplus) {
    Tables t = Sample();
    const QString path = InfoExportPath(QDateTime(QDate(2026, 3, 4), QTime(9, 5)), 1);
    QString error;
    ASSERT_TRUE(Export(path, t, &error)) << error.toStdString();
    t.s->Number = 1;
    t.s->RawValue[0] = 0;
    t.p->Number = 0;
    ASSERT_TRUE(Export(path, t, &error)) << error.toStdString();
    const readback::Dump expected = {
        SheetOf(QStringLiteral("定值"), {kHeader,
                                         {"#1", "过流保护", "退出"},
                                         {"#2", "过流定值", "1.23"},
                                         {"#3", "时限", ""},
                                         {"#4", "重合闸", "5"}}),
        SheetOf(QStringLiteral("参数"), {kHeader,
                                         {"#1", "装置地址", "#1"},
                                         {"#2", "CT变比", "#65535"},
                                         {"#3", "波特率", "#19200"},
                                         {"#4", "保留", "#7"}}),
    };
    EXPECT_TRUE(readback::ReadersAgree(path, expected));
}

TEST_F(InfoExportTest, EmptyTablesGiveHeaderRowsOnly) {
    const Tables t;
    const QString path = dir_.path() + QStringLiteral("/信息导出/empty.xls");
    QString error;
    ASSERT_TRUE(Export(path, t, &error)) << error.toStdString();
    EXPECT_TRUE(readback::ReadersAgree(path, {SheetOf(QStringLiteral("定值"), {kHeader}),
                                              SheetOf(QStringLiteral("参数"), {kHeader})}));
}

TEST_F(InfoExportTest, FailedExportNamesTheFile) {
    const Tables t = Sample();
    QString error;
    // The folder cannot be made: a file stands in its place.
    QFile blocker(InfoExportFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = InfoExportPath(QDateTime::currentDateTime(), 1);
    EXPECT_FALSE(Export(path, t, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    // A workbook that is not one is never overwritten: the write fails with the reason.
    QFile::remove(InfoExportFolder());
    ASSERT_TRUE(support::EnsureFolder(InfoExportFolder()));
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a workbook");
    junk.close();
    error.clear();
    EXPECT_FALSE(Export(path, t, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(QFile(path).size(), 14);
}

} // namespace companel
