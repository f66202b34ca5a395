// Project files: the image laid out to the byte, round trips, and the files that are refused
// without touching the tables.

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "companel/config/point_table_loader.h"
#include "companel/config/project_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace companel {
namespace {

// Both tables are held on the heap through unique_ptr; their image together is 144524 bytes.
// Tables can therefore only be moved, never copied.
struct Tables {
    std::unique_ptr<SettingTable> s = std::make_unique<SettingTable>();
    std::unique_ptr<ParameterTable> p = std::make_unique<ParameterTable>();
};

// Every field holds something that shows where it landed.
Tables Distinct() {
    // Zeroing the whole objects clears padding too, so the memcmp checks below compare every byte
    // and only the marked fields are nonzero.
    Tables t;
    std::memset(t.s.get(), 0, sizeof(SettingTable));
    std::memset(t.p.get(), 0, sizeof(ParameterTable));
    SettingTable& s = *t.s;
    s.Start = 0x1234;
    s.Number = 44;
    // The image test expects Name[1] 32 bytes past Name[0], at offset 36, followed by a
    // terminating zero.
    support::CopyGbkField(s.Name[1], kTextSize, support::ToGbk(QStringLiteral("过流定值")));
    s.RawValue[3] = 0xABCD;
    s.CC2[5] = 1000;
    s.Scaled[7] = 1.5f;
    s.Max[9] = 0x0102;
    s.Min[10] = 0x0304;
    s.Post[11] = 0x77;
    s.ColorBack[12] = {1, 2, 3, 0};
    s.ColorText[13] = {4, 5, 6, 0};
    // Point 14 gets an option count of 2 and a text for its option 1. That text sits at 6916 +
    // 1024 * 14 + 32, so each point has 1024 bytes of option texts in 32-byte entries.
    s.ValueNmuber[14] = 2;
    support::CopyGbkField(s.ValueDescribe[14][1], kTextSize,
                          support::ToGbk(QStringLiteral("投入")));
    ParameterTable& p = *t.p;
    p.Start = 100;
    p.Number = 60;
    // YKWayPost is a single byte in the image (0x32, that is 50, at 137992), and Name[0] follows
    // at 137993.
    p.YKWayPost = 50;
    support::CopyGbkField(p.Name[0], kTextSize, support::ToGbk(QStringLiteral("装置地址")));
    p.ShowName[2] = 0x0506;
    p.RawValue[4] = 19200;
    p.CC2[6] = 0x0708;
    p.Post[8] = 0x99;
    p.ColorBack[9] = {7, 8, 9, 0};
    // Index 127 is the last point: 144012 + 4 * 127 = 144520, the last four bytes of the
    // 144524-byte image.
    p.ColorText[127] = {10, 11, 12, 0};
    return t;
}

// The two bytes of v in host memory order, used as the file's 16-bit little-endian form.
QByteArray Le16(std::uint16_t v) {
    return QByteArray(reinterpret_cast<const char*>(&v), 2);
}

class ProjectFileTest : public ::testing::Test {
protected:
    // Each test gets a new empty temporary folder as the program folder, so ProjectFolder() and
    // bad.prj resolve inside it.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        support::SetAppDir(dir_.path());
    }
    QTemporaryDir dir_;
};

} // namespace

// The setting part's offsets add up from 128 points. Names run 4 to 4100 (128 × 32), then 256
// bytes of RawValue to 4356, CC2 to 4612, and 512 bytes of floats to 5124. Max and Min follow,
// one-byte Post from 5636, four-byte colours from 5764 and 6276, and one-byte option counts at
// 6788. The option texts run from 6916 to 137988, where the parameter part begins.
TEST_F(ProjectFileTest, ImageFieldsSitAtTheirOffsets) {
    const Tables t = Distinct();
    const QByteArray image = ProjectImage(*t.s, *t.p);
    ASSERT_EQ(image.size(), 144524);
    float scaled = 1.5f;
    const struct {
        int offset;
        QByteArray bytes;
    } fields[] = {
        {0, Le16(0x1234)},
        {2, Le16(44)},
        {4 + 32, support::ToGbk(QStringLiteral("过流定值")) + '\0'},
        {4100 + 2 * 3, Le16(0xABCD)},
        {4356 + 2 * 5, Le16(1000)},
        {4612 + 4 * 7, QByteArray(reinterpret_cast<const char*>(&scaled), 4)},
        {5124 + 2 * 9, Le16(0x0102)},
        {5380 + 2 * 10, Le16(0x0304)},
        {5636 + 11, QByteArray("\x77", 1)},
        {5764 + 4 * 12, QByteArray("\x01\x02\x03\x00", 4)},
        {6276 + 4 * 13, QByteArray("\x04\x05\x06\x00", 4)},
        {6788 + 14, QByteArray("\x02", 1)},
        {6916 + 1024 * 14 + 32 * 1, support::ToGbk(QStringLiteral("投入")) + '\0'},
        {137988, Le16(100)},
        {137990, Le16(60)},
        {137992, QByteArray("\x32", 1)},
        {137993, support::ToGbk(QStringLiteral("装置地址")) + '\0'},
        {142090 + 2 * 2, Le16(0x0506)},
        {142346 + 2 * 4, Le16(19200)}, // bit/s in the file, not the device code
        {142602 + 2 * 6, Le16(0x0708)},
        {143372 + 8, QByteArray("\x99", 1)},
        {143500 + 4 * 9, QByteArray("\x07\x08\x09\x00", 4)},
        {144012 + 4 * 127, QByteArray("\x0A\x0B\x0C\x00", 4)},
    };
    // Comparing hex strings shows the differing bytes on failure, and the printed offset names the
    // field.
    for (const auto& f : fields)
        EXPECT_EQ(image.mid(f.offset, f.bytes.size()).toHex(' '), f.bytes.toHex(' ')) << f.offset;
    // The reserved block of the parameter part is zero.
    EXPECT_EQ(image.mid(142860, 512), QByteArray(512, '\0'));
}

TEST_F(ProjectFileTest, SaveCreatesTheFolderAndOpensBackByteForByte) {
    // Straight after start-up nothing is uploaded: 0xFFFF everywhere, Scaled = 65535 / CC2.
    auto tables = std::make_unique<PointTables>();
    LoadPointTables(*tables,
                    QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini"));
    // Nothing has made the project folder yet, so SaveProjectFile must create it.
    ASSERT_FALSE(QDir(ProjectFolder()).exists());
    const QString path = ProjectFolder() + QStringLiteral("/馈线1.prj");
    QString error;
    ASSERT_TRUE(SaveProjectFile(path, tables->Settings, tables->Parameters, &error))
        << error.toStdString();
    EXPECT_EQ(QFile(path).size(), 144524);

    // Loading into the marked tables rather than fresh ones makes the memcmp prove that every byte
    // came from the file.
    Tables back = Distinct();
    ASSERT_TRUE(LoadProjectFile(path, *back.s, *back.p, &error)) << error.toStdString();
    EXPECT_EQ(std::memcmp(back.s.get(), &tables->Settings, sizeof(SettingTable)), 0);
    EXPECT_EQ(std::memcmp(back.p.get(), &tables->Parameters, sizeof(ParameterTable)), 0);
    EXPECT_EQ(back.s->RawValue[0], kNoValue);
    // Scaled survives the round trip as stored: 65535 divided by the point's CC2.
    EXPECT_FLOAT_EQ(back.s->Scaled[2], 65535.0f / back.s->CC2[2]);

    // A longer file is read up to its 144524th byte.
    QFile longer(path);
    ASSERT_TRUE(longer.open(QIODevice::Append));
    // Four extra bytes after the image do not make the load fail.
    longer.write("tail");
    longer.close();
    EXPECT_TRUE(LoadProjectFile(path, *back.s, *back.p, &error));
}

TEST_F(ProjectFileTest, RefusedFilesLeaveBothTablesUnchanged) {
    // Each case is compared against this untouched copy, so a load that wrote part of a table
    // before refusing would show.
    const Tables good = Distinct();
    const QByteArray image = ProjectImage(*good.s, *good.p);
    // Overwrites two bytes of the good image at offset with value in host order and leaves the
    // rest as it was.
    auto corrupt = [&](int offset, std::uint16_t value) {
        QByteArray b = image;
        std::memcpy(b.data() + offset, &value, 2);
        return b;
    };
    // 129 and 200 exceed the 128 points a table holds, 33 exceeds the 32 texts of a point, and
    // 137988 bytes is exactly the setting part without the parameter part.
    const struct {
        const char* name;
        QByteArray content; // empty name of a file that is not there
        bool write;
    } cases[] = {
        {"missing", {}, false},
        {"empty", QByteArray(), true},
        {"one byte short", image.left(144523), true},
        {"only the setting part", image.left(137988), true},
        {"setting count past the table", corrupt(2, 129), true},
        {"parameter count past the table", corrupt(137990, 200), true},
        {"option count past the texts", corrupt(6788, 33), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.path() + QStringLiteral("/bad.prj");
        // Every case uses the same path; removing it first gives the missing case no file and each
        // other case a freshly written one.
        QFile::remove(path);
        if (c.write) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        // Fresh marked tables each round, so damage from an earlier case cannot hide damage from
        // this one.
        Tables t = Distinct();
        QString error;
        EXPECT_FALSE(LoadProjectFile(path, *t.s, *t.p, &error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_EQ(std::memcmp(t.s.get(), good.s.get(), sizeof(SettingTable)), 0);
        EXPECT_EQ(std::memcmp(t.p.get(), good.p.get(), sizeof(ParameterTable)), 0);
    }
}

TEST_F(ProjectFileTest, FailedSaveSaysWhereAndKeepsTheOldFile) {
    const Tables t = Distinct();
    QString error;
    // A folder that cannot be made: a file stands where it should be.
    QFile blocker(dir_.path() + QStringLiteral("/项目存档"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = ProjectFolder() + QStringLiteral("/a.prj");
    EXPECT_FALSE(SaveProjectFile(path, *t.s, *t.p, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    // A path that is a folder: the write fails and the folder stays.
    const QString folderPath = dir_.path() + QStringLiteral("/x.prj");
    // x.prj is made a directory, so the save cannot write it as a file, and the directory must
    // still exist afterwards.
    ASSERT_TRUE(QDir().mkpath(folderPath));
    error.clear();
    EXPECT_FALSE(SaveProjectFile(folderPath, *t.s, *t.p, &error));
    EXPECT_TRUE(error.contains(folderPath)) << error.toStdString();
    EXPECT_TRUE(QDir(folderPath).exists());
}

} // namespace companel
