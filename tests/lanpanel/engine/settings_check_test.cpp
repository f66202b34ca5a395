// The read-back check of settings downloads and its change record, against a recording link
// (the engine's part) and on its own (outcomes and the record file).

#include "common/records/change_record.h"
#include "engine_fixture.h"
#include "lanpanel/engine/settings_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace lanpanel;
using lanpanel::testing::EngineTest;
using lanpanel::testing::Hex;

namespace {

records::RelayIdentity Relay() {
    return {QStringLiteral("ABCDE"), QStringLiteral("1.000"), QStringLiteral("127.0.0.9"),
            QStringLiteral("1234")};
}

void SetSetting(DeviceTemplate& t, int i, const char* name, std::uint8_t type, float value,
                float factor) {
    SettingPoint& s = t.Setting[i];
    support::CopyGbkField(s.Name, kTextField, support::ToGbk(QString::fromUtf8(name)));
    s.DataType = type;
    s.Value = value;
    s.Factor = factor;
}

// Two settings: 投退 (unsigned) and 电流 (float, two decimals).
void TwoSettings(DeviceTemplate& t, float onOff, float current) {
    t.SettingCount = 2;
    SetSetting(t, 0, "投退", kDataUnsigned, onOff, 1.0f);
    SetSetting(t, 1, "电流", kDataFloat, current, 0.01f);
}

// A values answer of the relay (address 5) for the two settings.
std::vector<std::uint8_t> ValuesAnswer(std::uint16_t onOff, float current) {
    std::vector<std::uint8_t> f = Hex("0A 81 2A 05 FE F1 00 02");
    f.insert(f.end(), {3, 1, 1, 3, 2, 1, static_cast<std::uint8_t>(onOff & 0xFF),
                       static_cast<std::uint8_t>(onOff >> 8)});
    f.insert(f.end(), {3, 2, 1, 7, 4, 1});
    std::uint32_t bits = 0;
    std::memcpy(&bits, &current, sizeof bits);
    for (int b = 0; b < 4; ++b)
        f.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    return f;
}

std::vector<QStringList> RecordRows(const QString& folder) {
    std::vector<QStringList> rows;
    QString error;
    const QString path = QDir(folder).filePath(records::ChangeRecordFileName(Relay()));
    if (QFile::exists(path)) {
        EXPECT_TRUE(records::ReadChangeRecord(path, &rows, &error)) << error.toStdString();
    }
    return rows;
}

class SettingsCheckEngine : public EngineTest {
protected:
    QTemporaryDir folder;
    QStringList lines; // before the check, which still reports while it is destroyed
    SettingsCheck check;

    void SetUp() override {
        EngineTest::SetUp();
        check.SetRecordFolder(folder.path());
        check.SetIdentity(Relay);
        QObject::connect(&check, &SettingsCheck::Line, [this](const QString& l) { lines << l; });
        engine->SetSettingsCheck(&check);
        Identify();
        engine->PollTick(); // the clock
        shared.CurrentPage = static_cast<std::uint16_t>(PollPage::Settings);
        engine->PollTick(); // the idle first settings tick
        link.sent.clear();
    }
    // One settings cycle (read zone, select zone, read values or download): the frames sent.
    std::vector<Frame> Cycle() {
        link.sent.clear();
        for (int i = 0; i < 3; ++i)
            engine->PollTick();
        return link.sent;
    }
};

TEST_F(SettingsCheckEngine, ReadBackOfAnotherZoneGoesThroughTheCycleWithoutTouchingThePage) {
    Tpl().ViewZone = 2;
    TwoSettings(Tpl(), 1, 5.0f);
    Cycle();
    Feed(ValuesAnswer(1, 5.0f)); // zone 2 as the relay holds it: the "old" values
    ASSERT_NE(check.LastRead(2), nullptr);

    Tpl().Setting[1].Value = 6.5f; // what 下载定值 took from the list
    engine->SetDownloadPending(true);
    auto sent = Cycle();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2][0], kTypeGenericData) << "the download";
    EXPECT_EQ(check.Pending(), 1);

    // a plate's write answer is not the download's; the download's confirms it
    Feed("0A 81 28 05 FE FA 07 00");
    EXPECT_FALSE(check.ZoneWanted());
    Feed("0A 81 28 05 FE FA 0B 00");
    EXPECT_EQ(check.ZoneWanted(), 2);

    // the user asks for zone 4 meanwhile (上装定值): that goes first
    Tpl().ViewZone = 4;
    engine->SetSettingsListed(false);
    sent = Cycle();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], Hex("0A 81 28 05 FE FA 05 01 00 02 01 03 01 01 04"));
    Feed(ValuesAnswer(1, 8.0f));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(engine->ShownZone(), 4);

    // then the read-back selects zone 2, and its answer reaches neither the template nor
    // the page
    sent = Cycle();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], Hex("0A 81 28 05 FE FA 05 01 00 02 01 03 01 01 02"));
    EXPECT_EQ(sent[2], Hex("15 81 2A 05 FE F1 00 01 03 00 01"));
    events.clear();
    Tpl().Setting[1].Value = 9.0f; // zone 4's value, as the page shows it
    Feed(ValuesAnswer(1, 6.5f));
    EXPECT_TRUE(events.isEmpty()) << events.join(' ').toStdString();
    EXPECT_FLOAT_EQ(Tpl().Setting[1].Value, 9.0f);
    EXPECT_EQ(lines, QStringList{QStringLiteral("回读核对：第2区 2 项定值与下载值一致。")});
    EXPECT_EQ(check.Pending(), 0);

    // the next cycle is the page's own zone again, and its answer goes to the page
    sent = Cycle();
    EXPECT_EQ(sent[1], Hex("0A 81 28 05 FE FA 05 01 00 02 01 03 01 01 04"));
    Feed(ValuesAnswer(1, 9.5f));
    EXPECT_FLOAT_EQ(Tpl().Setting[1].Value, 9.5f);
    EXPECT_EQ(engine->ShownZone(), 4);

    // one row, for the one value that changed
    const auto rows = RecordRows(folder.path());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mid(1), (QStringList{"lanpanel", "ABCDE", "1.000", "127.0.0.9", "1234", "2",
                                           "电流", "5.00", "6.50", "一致"}));
}

TEST_F(SettingsCheckEngine, ADownloadGoesToTheZoneAskedForEvenWhenAnotherIsSelected) {
    TwoSettings(Tpl(), 1, 5.0f);
    Tpl().ViewZone = 2;
    engine->PollTick(); // read zone
    engine->PollTick(); // select zone 2
    Tpl().ViewZone = 7; // typed, and 下载定值 pressed, before the last step of the cycle
    engine->SetDownloadPending(true);
    link.sent.clear();
    engine->PollTick();
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[0], Hex("0A 81 28 05 FE FA 05 01 00 02 01 03 01 01 07"));
    EXPECT_EQ(link.sent[1][6], kReturnIdSettingsDownload);
    EXPECT_EQ(engine->SelectedZone(), 7);

    // confirmed, and the relay goes before the read-back: recorded as not read back, with
    // the old values unknown since zone 7 was never read
    Feed("0A 81 28 05 FE FA 0B 00");
    engine->ResetEngine();
    EXPECT_EQ(lines, QStringList{QStringLiteral(
                         "回读核对未完成（连接断开）：第7区定值没有读回，装置中的定值未经核对。")});
    QStringList rows;
    for (const QStringList& r : RecordRows(folder.path()))
        rows << r.mid(6).join(',');
    EXPECT_EQ(rows, (QStringList{"7,投退,未知,1,未回读", "7,电流,未知,5.00,未回读"}));
}

// ---- outcomes, on the check alone ------------------------------------------------------

class SettingsCheckAlone : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QStringList lines; // before the check, which still reports while it is destroyed
    SettingsCheck check;
    std::unique_ptr<DeviceTemplate> tpl = DeviceTemplate::Create();

    void SetUp() override {
        check.SetRecordFolder(folder.path());
        check.SetIdentity(Relay);
        QObject::connect(&check, &SettingsCheck::Line, [this](const QString& l) { lines << l; });
        TwoSettings(*tpl, 1, 5.0f);
        check.ValuesRead(3, {{1, 1.0f}, {2, 5.0f}}); // zone 3 before the download
        tpl->Setting[0].Value = 0.0f;
        tpl->Setting[1].Value = 6.25f;
        check.DownloadSent(3, *tpl);
    }
};

TEST_F(SettingsCheckAlone, EachOutcomeHasItsLineAndItsRows) {
    struct Case {
        const char* what;
        std::function<void(SettingsCheck&)> act;
        QStringList lines;
        QStringList readback; // per changed value; empty: no rows
    } cases[] = {
        {"relay kept one old value",
         [](SettingsCheck& c) {
             c.WriteAnswered(true);
             c.ReadSent(3);
             c.ValuesRead(3, {{1, 0.0f}, {2, 5.0f}});
         },
         {"回读核对不符：电流 下载值 6.25，读回值 5.00。",
          "回读核对：第3区 2 项定值中有 1 项与下载值不符，请检查装置定值。"},
         {"一致", "不符，读回 5.00"}},
        {"relay answered for one setting only",
         [](SettingsCheck& c) {
             c.WriteAnswered(true);
             c.ReadSent(3);
             c.ValuesRead(3, {{1, 0.0f}});
         },
         {"回读核对不符：电流 下载值 6.25，读回值 无。",
          "回读核对：第3区 2 项定值中有 1 项与下载值不符，请检查装置定值。"},
         {"一致", "不符，读回 无"}},
        {"values read before the confirmation do not count; the relay leaves",
         [](SettingsCheck& c) {
             c.ValuesRead(3, {{1, 0.0f}, {2, 6.25f}});
             c.WriteAnswered(true);
             c.ValuesRead(3, {{1, 0.0f}, {2, 6.25f}}); // no read went out since
             c.DeviceGone();
         },
         {"回读核对未完成（连接断开）：第3区定值没有读回，装置中的定值未经核对。"},
         {"未回读", "未回读"}},
        {"the relay never answers the reads",
         [](SettingsCheck& c) {
             c.WriteAnswered(true);
             for (int i = 0; i <= SettingsCheck::kReadTries; ++i)
                 c.ReadSent(3);
         },
         {"回读核对未完成（装置没有回答）：第3区定值没有读回，装置中的定值未经核对。"},
         {"未回读", "未回读"}},
        {"the relay refuses the write",
         [](SettingsCheck& c) { c.WriteAnswered(false); },
         {"定值下载（第3区）被装置否定，装置没有接受下载的定值。"},
         {}},
        {"no confirmation before the relay leaves",
         [](SettingsCheck& c) { c.DeviceGone(); },
         {"定值下载（第3区）没有收到装置的确认（连接断开），不做回读核对。"},
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        QStringList got;
        SettingsCheck c;
        c.SetRecordFolder(dir.path());
        c.SetIdentity(Relay);
        QObject::connect(&c, &SettingsCheck::Line, [&got](const QString& l) { got << l; });
        c.ValuesRead(3, {{1, 1.0f}, {2, 5.0f}});
        c.DownloadSent(3, *tpl);
        k.act(c);
        EXPECT_EQ(got, k.lines);
        EXPECT_EQ(c.Pending(), 0);
        const auto rows = RecordRows(dir.path());
        QStringList readback;
        for (const QStringList& r : rows)
            readback << r.value(10);
        EXPECT_EQ(readback, k.readback);
        if (!rows.empty()) {
            EXPECT_EQ(rows[0].mid(7, 3), (QStringList{"投退", "1", "0"}));
            EXPECT_EQ(rows[1].mid(7, 3), (QStringList{"电流", "5.00", "6.25"}));
        }
    }
}

TEST_F(SettingsCheckAlone, AFailedWriteIsSaidOnceAndLosesNoRowNotEvenAtClose) {
    // the record folder cannot be made: a file stands where it should be
    const QString blocked = folder.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    check.SetRecordFolder(blocked);
    auto readBack = [this](float current) {
        check.WriteAnswered(true);
        check.ReadSent(3);
        check.ValuesRead(3, {{1, 0.0f}, {2, current}});
    };
    readBack(6.25f); // two changed values
    tpl->Setting[1].Value = 6.5f;
    check.DownloadSent(3, *tpl);
    readBack(6.5f); // one more
    EXPECT_EQ(check.HeldRows(), 3);
    EXPECT_EQ(lines.filter(QStringLiteral("修改记录文件")).size(), 1)
        << lines.join('\n').toStdString();

    // the folder is back; the program closes with a read-back still waiting
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkpath(blocked));
    tpl->Setting[1].Value = 7.0f;
    check.DownloadSent(3, *tpl);
    check.WriteAnswered(true);
    EXPECT_TRUE(RecordRows(blocked).empty()) << "nothing is known yet";
    check.DeviceGone(QStringLiteral("程序关闭"));
    const auto rows = RecordRows(blocked);
    ASSERT_EQ(rows.size(), 4u);
    QStringList changes;
    for (const QStringList& r : rows)
        changes << r.mid(7).join(',');
    EXPECT_EQ(changes, (QStringList{"投退,1,0,一致", "电流,5.00,6.25,一致", "电流,6.25,6.50,一致",
                                    "电流,6.50,7.00,未回读"}));
    EXPECT_EQ(check.HeldRows(), 0);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("暂存的定值修改记录已写入")));
}

TEST(SettingsComparison, DifferencesAreTheSettingsThatDifferBeyondTheirPrecision) {
    auto side = [](const char* name, std::uint8_t type, float factor, std::optional<float> v) {
        return SettingSide{QString::fromUtf8(name), type, factor, v};
    };
    const std::vector<SettingSide> first = {
        side("投退", kDataUnsigned, 1, 1.0f),      side("电流", kDataFloat, 0.01f, 5.25f),
        side("时间", kDataFloat, 0.01f, 0.31f),    side("角度", kDataFloat, 0.01f, 45.0f),
        side("只在一边", kDataFloat, 0.01f, 2.0f), side("整数截断", kDataUnsigned, 1, 3.9f),
    };
    const std::vector<SettingSide> second = {
        side("投退", 0, 0, 0.0f),
        side("电流", 0, 0, 5.2549f), // within half a step
        side("时间", 0, 0, 0.3f + 0.01f),
        side("方向", 0, 0, 45.0f), // another setting
        side("只在一边", 0, 0, std::nullopt),
        side("整数截断", 0, 0, 3.0f),
        side("多出", 0, 0, 1.0f),
    };
    const auto d = CompareSettings(first, second);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].name + d[0].first + d[0].second, QStringLiteral("投退10"));
    EXPECT_EQ(d[1].name + d[1].first + d[1].second, QStringLiteral("角度／方向45.0045.00"));
    EXPECT_EQ(d[2].name + d[2].first + d[2].second, QStringLiteral("只在一边2.00无"));
    EXPECT_EQ(d[3].name + d[3].first + d[3].second, QStringLiteral("多出无1.00"));
    // values apart by less than the shown decimals get the digits that tell them apart
    const auto texts = SettingTexts(1.0f, 1.004f, kDataFloat, 0.001f);
    EXPECT_EQ(texts.first + "|" + texts.second, QStringLiteral("1.000|1.004"));
    const auto close = SettingTexts(1.0f, 1.000001f, kDataFloat, 0.0f);
    EXPECT_NE(close.first, close.second);
}

} // namespace
