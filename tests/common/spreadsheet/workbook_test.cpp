// The .xls writer and reader on their own: every workbook written here is read back by
// libfreexl and python3-xlrd; damaged and truncated files are refused without crashing.

#include "common/spreadsheet/xls_check.h"
#include "common/spreadsheet/xls_workbook.h"
#include "readback.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <random>

using namespace xls;

namespace {

// Helpers that build cells; NumberCell also makes date and time cells, whose number is the serial
// value.
Cell TextCell(std::uint32_t row, std::uint16_t column, const QString& text) {
    Cell c;
    c.row = row;
    c.column = column;
    c.kind = CellKind::Text;
    c.text = text;
    return c;
}

Cell NumberCell(std::uint32_t row, std::uint16_t column, double number,
                CellKind kind = CellKind::Number) {
    Cell c;
    c.row = row;
    c.column = column;
    c.kind = kind;
    c.number = number;
    return c;
}

// Row and column counts come out one past the highest index used: one cell at (3, 7) gives 4 rows
// and 8 columns. An empty list leaves both as Sheet starts them.
Sheet MakeSheet(const QString& name, std::vector<Cell> cells) {
    Sheet s;
    s.name = name;
    for (const Cell& c : cells) {
        s.rowCount = std::max(s.rowCount, c.row + 1);
        s.columnCount = std::max<std::uint16_t>(s.columnCount, c.column + 1);
    }
    s.cells = std::move(cells);
    return s;
}

// Also checks that every byte was written.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A workbook touching every part of the writer: Chinese names (one of 31 characters), numbers,
// texts with quotes, dates, an empty sheet.
Workbook SampleBook() {
    // The second sheet name has exactly 31 characters. The values include 1e300, -0.0000001, a
    // date serial plus 0.5 for a date-time, and 0.75 as a time alone.
    Workbook book;
    book.sheets.push_back(MakeSheet(
        QStringLiteral("定值"),
        {TextCell(0, 0, QStringLiteral("序号")), TextCell(0, 1, QStringLiteral("名称")),
         TextCell(0, 2, QStringLiteral("设定值")), NumberCell(1, 0, 1),
         TextCell(1, 1, QStringLiteral("过流I段")), NumberCell(1, 2, 12.5), NumberCell(2, 0, 2),
         TextCell(2, 1, QStringLiteral("it's \"quoted\"")), NumberCell(2, 2, -0.0000001)}));
    book.sheets.push_back(
        MakeSheet(QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"),
                  {TextCell(0, 0, QStringLiteral("a")), NumberCell(3, 7, 1e300)}));
    book.sheets.push_back(
        MakeSheet(QStringLiteral("dates"),
                  {NumberCell(0, 0, SerialFromDate(2024, 2, 29), CellKind::Date),
                   NumberCell(0, 1, SerialFromDate(1999, 12, 31) + 0.5, CellKind::DateTime),
                   NumberCell(0, 2, 0.75, CellKind::Time)}));
    book.sheets.push_back(MakeSheet(QStringLiteral("empty"), {}));
    return book;
}

class WorkbookTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

} // namespace

// Serial 1 is the first day of 1900. Serial 60 is skipped because the 1900 system counts a
// February 29 in 1900, so February 28 is 59 and March 1 is 61.
TEST(XlsDates, SerialNumbersFollowThe1900System) {
    struct Case {
        int y, m, d;
        double serial;
    };
    const Case cases[] = {
        {1900, 1, 1, 1},     {1900, 2, 28, 59},    {1900, 3, 1, 61},
        {2000, 1, 1, 36526}, {2024, 2, 29, 45351}, {2026, 12, 11, 46367},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialFromDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
}

TEST(XlsSheetNames, ExcelRulesAreEnforced) {
    struct Case {
        QString name;
        bool ok;
    };
    // Length is counted in characters, not bytes: 31 CJK characters pass and 32 fail. An empty
    // name, '/', '[' ']' or '?' fail, and so does a leading and trailing apostrophe, while an
    // inner apostrophe is allowed.
    const Case cases[] = {
        {QStringLiteral("定值"), true},
        {QStringLiteral("CSpreadSheetBackup"), true},
        {QString(31, QChar(0x6D4B)), true},
        {QString(32, QChar(0x6D4B)), false},
        {QString(), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a[1]"), false},
        {QStringLiteral("what?"), false},
        {QStringLiteral("'quoted'"), false},
        {QStringLiteral("it's"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SheetNameProblem(c.name).isEmpty(), c.ok) << c.name.toStdString();
}

TEST_F(WorkbookTest, WrittenWorkbookReadsBackInEveryReader) {
    const Workbook book = SampleBook();
    const QString path = Path(QStringLiteral("sample.xls"));
    QString error;
    ASSERT_TRUE(WriteWorkbook(path, book, error)) << error.toStdString();
    EXPECT_TRUE(readback::ReadersAgree(path, readback::Expected(book)));

    // Our own reader gives the same book back.
    Workbook again;
    ASSERT_TRUE(ReadWorkbook(path, again, error)) << error.toStdString();
    EXPECT_TRUE(
        readback::SameDump("ReadWorkbook", readback::Expected(book), readback::Expected(again)));
    ASSERT_EQ(again.sheets.size(), book.sheets.size());
    EXPECT_EQ(again.sheets[1].rowCount, 4u);
    EXPECT_EQ(again.sheets[1].columnCount, 8u);
}

TEST_F(WorkbookTest, OfficeSuiteReadsTheWorkbook) {
    const Workbook book = SampleBook();
    const QString path = Path(QStringLiteral("office.xls"));
    QString error;
    ASSERT_TRUE(WriteWorkbook(path, book, error)) << error.toStdString();
    bool skipped = false;
    const auto result = readback::OfficeAgrees(path, readback::Expected(book), skipped);
    // The test is skipped rather than failed when neither office suite is installed.
    if (skipped)
        GTEST_SKIP() << "neither LibreOffice (soffice) nor gnumeric (ssconvert) is installed; "
                        "the office-suite check is skipped";
    EXPECT_TRUE(result);
}

TEST_F(WorkbookTest, SharedStringTableSplitsAcrossContinueRecords) {
    // Many distinct strings (ASCII, Chinese, mixed) and long ones that must cross record
    // boundaries at every possible offset; the longest allowed cell text in both encodings.
    Sheet sheet;
    sheet.name = QStringLiteral("SST");
    std::uint32_t row = 0;
    // 3000 rows of three distinct strings each. Column 2 cycles through lengths 1 to 97 plus
    // digits and alternates CJK with 'x', which moves the shared-string record breaks to many
    // different offsets.
    for (int i = 0; i < 3000; ++i) {
        sheet.cells.push_back(TextCell(row, 0, QStringLiteral("text %1").arg(i)));
        sheet.cells.push_back(TextCell(row, 1, QStringLiteral("遥测名称%1号").arg(i)));
        sheet.cells.push_back(TextCell(
            row, 2, QString(1 + i % 97, QChar(i % 2 ? 0x6D4B : 'x')) + QString::number(i)));
        ++row;
    }
    // Long texts in a wide character, in ASCII, and in Latin-1 ending with one CJK character, up
    // to the longest length allowed.
    for (int len : {4000, 8000, 8220, kMaxCellTextLength}) {
        sheet.cells.push_back(TextCell(row, 0, QString(len, QChar(0x5B9A))));
        sheet.cells.push_back(TextCell(row, 1, QString(len, QLatin1Char('z'))));
        sheet.cells.push_back(TextCell(row, 2, QString(len - 1, QChar(0x00E9)) + QChar(0x4E00)));
        ++row;
    }
    sheet.rowCount = row;
    sheet.columnCount = 3;
    Workbook book;
    book.sheets.push_back(sheet);
    const QString path = Path(QStringLiteral("sst.xls"));
    QString error;
    ASSERT_TRUE(WriteWorkbook(path, book, error)) << error.toStdString();
    EXPECT_TRUE(readback::ReadersAgree(path, readback::Expected(book)));
}

TEST_F(WorkbookTest, LimitsAreRefusedWithAReason) {
    struct Case {
        const char* what;
        Workbook book;
        const char* reasonPart;
    };
    // Each case breaks one limit and names a piece of the expected reason. Afterwards no file may
    // exist.
    std::vector<Case> cases;
    {
        Workbook b;
        cases.push_back({"no sheet", b, "at least one sheet"});
    }
    {
        Workbook b;
        b.sheets.push_back(MakeSheet(QString(32, QLatin1Char('a')), {}));
        cases.push_back({"long name", b, "longer than 31"});
    }
    {
        Workbook b;
        b.sheets.push_back(MakeSheet(QStringLiteral("A"), {}));
        // "A" and "a" count as the same sheet name.
        b.sheets.push_back(MakeSheet(QStringLiteral("a"), {}));
        cases.push_back({"same name twice", b, "already exists"});
    }
    {
        Workbook b;
        Sheet s = MakeSheet(QStringLiteral("big"), {});
        s.rowCount = kMaxRows + 1;
        s.columnCount = 1;
        b.sheets.push_back(s);
        cases.push_back({"too many rows", b, "at most 65536 rows"});
    }
    {
        Workbook b;
        Sheet s = MakeSheet(QStringLiteral("wide"), {});
        s.rowCount = 1;
        s.columnCount = 257;
        b.sheets.push_back(s);
        cases.push_back({"too many columns", b, "256 columns"});
    }
    {
        Workbook b;
        b.sheets.push_back(
            MakeSheet(QStringLiteral("long"),
                      {TextCell(0, 0, QString(kMaxCellTextLength + 1, QLatin1Char('x')))}));
        cases.push_back({"long text", b, "longer than 8221"});
    }
    {
        Workbook b;
        // Cells must come in row order; a row-1 cell before a row-0 cell is refused.
        b.sheets.push_back(
            MakeSheet(QStringLiteral("order"),
                      {TextCell(1, 0, QStringLiteral("b")), TextCell(0, 0, QStringLiteral("a"))}));
        cases.push_back({"cells out of order", b, "out of order"});
    }
    for (const Case& c : cases) {
        const QString path = Path(QStringLiteral("limit.xls"));
        QFile::remove(path);
        QString error;
        EXPECT_FALSE(WriteWorkbook(path, c.book, error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reasonPart)))
            << c.what << ": " << error.toStdString();
        EXPECT_FALSE(QFile::exists(path)) << c.what << ": nothing may be written";
    }
}

TEST_F(WorkbookTest, FullSheetOf65536RowsAndLargeContainer) {
    // 65536 rows x 8 columns: the stream needs more than 109 FAT sectors (DIFAT).
    Sheet sheet;
    sheet.name = QStringLiteral("满表");
    // 65536 rows by 8 columns, mixing numbers and a repeating set of 5000 texts.
    for (std::uint32_t r = 0; r < kMaxRows; ++r) {
        sheet.cells.push_back(NumberCell(r, 0, r));
        sheet.cells.push_back(NumberCell(r, 1, r * 0.5));
        sheet.cells.push_back(TextCell(r, 2, QStringLiteral("行%1").arg(r % 5000)));
        for (std::uint16_t c = 3; c < 8; ++c)
            sheet.cells.push_back(NumberCell(r, c, -static_cast<double>(r) * c));
    }
    sheet.rowCount = kMaxRows;
    sheet.columnCount = 8;
    Workbook book;
    book.sheets.push_back(sheet);
    QByteArray image;
    QString error;
    ASSERT_TRUE(BuildWorkbookFile(book, image, error)) << error.toStdString();
    // The header lists 109 FAT sectors, and each 512-byte FAT sector maps 128 sectors of 512
    // bytes. An image larger than 109 * 128 * 512 = 7,143,424 bytes therefore needs DIFAT sectors.
    EXPECT_GT(image.size(), 109 * 128 * 512) << "meant to need DIFAT sectors";
    const QString path = Path(QStringLiteral("full.xls"));
    WriteAll(path, image);
    EXPECT_TRUE(readback::ReadersAgree(path, readback::Expected(book)));
}

TEST_F(WorkbookTest, TruncatedWorkbooksAreRefused) {
    QByteArray image;
    QString error;
    ASSERT_TRUE(BuildWorkbookFile(SampleBook(), image, error));
    const QString path = Path(QStringLiteral("cut.xls"));
    // The lengths cover an empty file, less than a header, exactly one header, a middle cut, one
    // missing sector and one missing byte. Each must fail with a reason and leave no sheets
    // behind.
    for (qsizetype length :
         {qsizetype(0), qsizetype(7), qsizetype(511), qsizetype(512), qsizetype(1000),
          image.size() / 2, image.size() - 512, image.size() - 1}) {
        WriteAll(path, image.left(length));
        Workbook book;
        EXPECT_FALSE(ReadWorkbook(path, book, error)) << "length " << length;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(book.sheets.empty());
    }
}

TEST_F(WorkbookTest, DamagedWorkbooksAreRefusedOrReadSafely) {
    QByteArray image;
    QString error;
    ASSERT_TRUE(BuildWorkbookFile(SampleBook(), image, error));
    const QString path = Path(QStringLiteral("bad.xls"));

    // Targeted damage: each must be refused.
    QByteArray stream;
    ASSERT_TRUE(ExtractWorkbookStream(image, stream, error));
    // Adding 512 to a stream offset gives its image offset only while the stream's sectors lie in
    // order right after the header.
    const qsizetype streamAt = 512; // our writer puts the stream right after the header
    const qsizetype dims = stream.indexOf(QByteArray("\x00\x02\x0E\x00", 4));
    const qsizetype sst = stream.indexOf(QByteArray("\xFC\x00", 2));
    // The date cell of sheet "dates": NUMBER record with XF 16.
    const qsizetype date =
        stream.indexOf(QByteArray("\x03\x02\x0E\x00\x00\x00\x00\x00\x10\x00", 10));
    ASSERT_GT(dims, 0);
    ASSERT_GT(sst, 0);
    ASSERT_GT(date, 0);
    struct Damage {
        const char* what;
        qsizetype at;
        QByteArray bytes;
    };
    const Damage damages[] = {
        {"signature", 0, QByteArray("XXXX")},
        {"sector size", 30, QByteArray("\x10\x00", 2)},
        {"FAT sector outside the file", 76, QByteArray("\xFF\xFF\x00\x00", 4)},
        {"directory start outside the file", 48, QByteArray("\x00\x00\x01\x00", 4)},
        {"BOF version", streamAt + 4, QByteArray("\x00\x02", 2)},
        {"huge DIMENSIONS rows", streamAt + dims + 8, QByteArray("\xFF\xFF\xFF\xFF", 4)},
        {"DIMENSIONS rows 2^24", streamAt + dims + 8, QByteArray("\x00\x00\x00\x01", 4)},
        {"huge DIMENSIONS columns", streamAt + dims + 14, QByteArray("\xFF\x7F", 2)},
        {"record length past the stream", streamAt + sst + 2, QByteArray("\xFF\x7F", 2)},
        {"SST string count", streamAt + sst + 8, QByteArray("\xFF\xFF\xFF\x7F", 4)},
        {"date in the year 10000 and later", streamAt + date + 10,
         QByteArray("\x00\x00\x00\x00\x00\x00\xE0\x41", 8)},
    };
    // Each damage is applied to a fresh copy and must be refused. The error must begin with the
    // fixed prefix, the path and a full-width colon.
    for (const Damage& d : damages) {
        QByteArray bad = image;
        bad.replace(d.at, d.bytes.size(), d.bytes);
        WriteAll(path, bad);
        Workbook book;
        EXPECT_FALSE(ReadWorkbook(path, book, error)) << d.what;
        EXPECT_TRUE(error.startsWith(QStringLiteral("无法读取工作簿 ") + path + QStringLiteral("：")))
            << d.what << ": " << error.toStdString();
    }

    // Directory entries libfreexl would trust: each is refused before it sees the file, whatever
    // entry it is in (the root, the Workbook stream, an unused slot).
    const auto u32 = [&image](qsizetype at) {
        return qFromLittleEndian<quint32>(image.constData() + at);
    };
    // The directory begins at the sector named by the header field at offset 48. The entries below
    // are 128 bytes each, so +128 is the second entry and 3 * 128 the fourth.
    const qsizetype dirAt = 512 + 512 * static_cast<qsizetype>(u32(48));
    const Damage entries[] = {
        {"root name length 0xFB16 (the fuzz finding)", dirAt + 65, QByteArray("\xFB", 1)},
        {"root name length 66", dirAt + 64, QByteArray("\x42\x00", 2)},
        {"odd name length", dirAt + 128 + 64, QByteArray("\x11\x00", 2)},
        {"unused entry with a name length 200", dirAt + 3 * 128 + 64, QByteArray("\xC8\x00", 2)},
        {"entry type 9", dirAt + 128 + 66, QByteArray("\x09", 1)},
        {"Workbook size beyond its chain", dirAt + 128 + 120, QByteArray("\x00\x00\x00\x7F", 4)},
        {"mini stream cutoff", 56, QByteArray("\x00\x01\x00\x00", 4)},
    };
    for (const Damage& d : entries) {
        QByteArray bad = image;
        bad.replace(d.at, d.bytes.size(), d.bytes);
        // Guarantees the replacement actually changed bytes, so a refusal is caused by the damage.
        ASSERT_NE(bad, image) << d.what;
        QString problem;
        // CheckWorkbookImage must refuse on its own with a reason, and ReadWorkbook must refuse
        // too.
        EXPECT_FALSE(CheckWorkbookImage(bad, problem)) << d.what;
        EXPECT_FALSE(problem.isEmpty()) << d.what;
        WriteAll(path, bad);
        Workbook book;
        EXPECT_FALSE(ReadWorkbook(path, book, error)) << d.what;
    }

    // Random damage: never a crash (the suite runs under ASan + UBSan); a refusal has a reason.
    std::mt19937 random(20261211);
    for (int i = 0; i < 300; ++i) {
        QByteArray bad = image;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < flips; ++k) {
            const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(bad.size()));
            bad[at] = static_cast<char>(random() & 0xFF);
        }
        WriteAll(path, bad);
        Workbook book;
        // The error is cleared so that a message left over from an earlier case cannot satisfy the
        // check.
        error.clear();
        if (!ReadWorkbook(path, book, error)) {
            EXPECT_FALSE(error.isEmpty()) << "case " << i;
        }
    }
}

TEST_F(WorkbookTest, NotAWorkbookIsRefused) {
    const QString path = Path(QStringLiteral("text.xls"));
    // Text content under an .xls name is refused with its own message, and so is a path that does
    // not exist.
    WriteAll(path, QByteArray("\"a\",\"b\"\r\n\"1\",\"2\"\r\n"));
    Workbook book;
    QString error;
    EXPECT_FALSE(ReadWorkbook(path, book, error));
    EXPECT_TRUE(error.contains(QStringLiteral("不是 Excel 97-2003 工作簿")))
        << error.toStdString();
    EXPECT_FALSE(ReadWorkbook(Path(QStringLiteral("missing.xls")), book, error));
}
