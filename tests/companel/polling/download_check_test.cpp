// The read-back check on its own, with the answers made here: what it compares, what it says
// when it cannot compare, and what it leaves in the change record.

#include "common/records/change_record.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "companel/link/crc.h"
#include "companel/link/requests.h"
#include "companel/polling/companel_state.h"
#include "companel/polling/download_check.h"
#include "tests/companel/polling/recording_reporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace companel {
namespace {

// A setting table of four values: two numbers (CC2 100), an option setting and a number with
// three decimals (CC2 1000), each at register Start + i.
std::unique_ptr<SettingTable> Settings() {
    auto s = std::make_unique<SettingTable>();
    std::memset(s.get(), 0, sizeof *s);
    s->Start = 200;
    s->Number = 4;
    const char* names[] = {"过流I段定值", "过流II段定值", "重合闸投退", "时间常数"};
    for (std::size_t i = 0; i < 4; ++i) {
        std::strncpy(s->Name[i], support::ToGbk(QString::fromUtf8(names[i])).constData(), 31);
        s->CC2[i] = i == 3 ? 1000 : 100;
        s->Post[i] = static_cast<std::uint8_t>(i + 1);
        s->Max[i] = 60000;
    }
    s->ValueNmuber[2] = 2;
    std::strcpy(s->ValueDescribe[2][0], "OFF");
    std::strcpy(s->ValueDescribe[2][1], "ON");
    const std::uint16_t values[] = {600, 250, 1, 1500};
    std::copy(values, values + 4, s->RawValue);
    return s;
}

// The relay's answer to a read of `values`.
std::vector<std::uint8_t> ReadAnswer(const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> a{1, 3, static_cast<std::uint8_t>(2 * values.size())};
    for (std::uint16_t v : values) {
        a.push_back(static_cast<std::uint8_t>(v >> 8));
        a.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    a.resize(a.size() + 2);
    AppendCrc(a.data(), a.size(), a.size() - 2);
    return a;
}

class DownloadCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        support::SetAppDir(dir_.path());
        relay_.model = QStringLiteral("VKD2950");
        relay_.version = QStringLiteral("V1.640");
        relay_.address = QStringLiteral("1");
    }
    // Expects, sends and confirms a settings download of `s`; returns the read-back request.
    Frame Download(const SettingTable& s) {
        const FrameResult f = BuildSettingDownload(1, s);
        EXPECT_TRUE(f.Ok());
        check_.Expect(f.Request, s);
        check_.Sent(f.Request);
        EXPECT_TRUE(check_.DownloadInFlight());
        for (const CheckOutcome& o : check_.Confirmed(4, relay_, when_))
            check_.Deliver(o, out_);
        return check_.NextReadBack();
    }
    void Answer(const std::vector<std::uint8_t>& a) {
        const auto o = check_.ReadBackAnswered(a.data(), a.size());
        ASSERT_TRUE(o);
        check_.Deliver(*o, out_);
    }
    std::vector<QStringList> Record() {
        std::vector<QStringList> rows;
        QString error;
        EXPECT_TRUE(records::ReadChangeRecord(ChangeRecordPath(relay_), &rows, &error))
            << error.toStdString();
        return rows;
    }

    QTemporaryDir dir_;
    DownloadCheck check_;
    test::RecordingReporter out_;
    records::RelayIdentity relay_;
    QDateTime when_ = QDateTime(QDate(2026, 5, 4), QTime(10, 30, 0));
};

TEST_F(DownloadCheckTest, ReadsTheSameBlockBackAndComparesAsTheListShowsValues) {
    auto s = Settings();
    const std::uint16_t before[] = {500, 250, 0, 1500};
    check_.Uploaded(DownloadList::Settings, before, 4);
    const Frame read = Download(*s);
    EXPECT_EQ(read.size(), 8u);
    const Frame expected = BuildSettingUpload(1, *s);
    EXPECT_TRUE(std::equal(read.data(), read.data() + read.size(), expected.data()));
    EXPECT_TRUE(check_.NextReadBack().empty()); // one read at a time

    // The relay kept 5.00 for the first setting and switched the option off.
    Answer(ReadAnswer({500, 250, 0, 1500}));
    EXPECT_EQ(out_.Only("status"),
              QStringList({"status 回读核对不符：过流I段定值 下载值 6.00，读回值 5.00。",
                           "status 回读核对不符：重合闸投退 下载值 ON，读回值 OFF。"}));
    // Only the changed values are recorded, each with its read-back.
    const auto rows = Record();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], QStringList({"2026-05-04 10:30:00", "companel", "VKD2950", "V1.640", "1", "",
                                    "定值", "过流I段定值", "5.00", "6.00", "不符，读回 5.00"}));
    EXPECT_EQ(rows[1][7], QStringLiteral("重合闸投退"));
    EXPECT_EQ(rows[1][10], QStringLiteral("不符，读回 OFF"));
    // What was read is the base of the next comparison.
    EXPECT_EQ((*check_.LastRead(DownloadList::Settings))[0], 500);

    out_.Lines.clear();
    Download(*s);
    Answer(ReadAnswer({600, 250, 1, 1500}));
    EXPECT_EQ(out_.Only("status"), QStringList({"status 回读核对：4 项定值与下载值一致。"}));
    EXPECT_EQ(Record().size(), 4u);
    EXPECT_EQ(Record()[3][10], QStringLiteral("一致"));
}

// On a shared line the engineer may choose another relay while a download's read-back is still
// to come: the check still finishes and records it for the relay written to, but what it read
// must not become the base, the marks or the list of the relay chosen since.
TEST_F(DownloadCheckTest, AReadBackAfterAnotherRelayWasChosenStaysWithTheRelayWrittenTo) {
    auto s = Settings();
    const std::uint16_t before[] = {500, 250, 0, 1500};
    check_.Uploaded(DownloadList::Settings, before, 4);
    Download(*s);
    check_.ForgetReadValues(); // relay 2 chosen

    const auto o = check_.ReadBackAnswered(ReadAnswer({500, 250, 1, 1500}).data(), 13);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->Read); // nothing for the tables of the relay now shown
    check_.Deliver(*o, out_);
    EXPECT_EQ(
        out_.Only("status"),
        QStringList({"status （地址 1）回读核对不符：过流I段定值 下载值 6.00，读回值 5.00。"}));
    EXPECT_FALSE(check_.LastRead(DownloadList::Settings));
    EXPECT_TRUE(check_.ReadBackDifferences(DownloadList::Settings).empty());
    const auto rows = Record();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][4], QStringLiteral("1"));
    EXPECT_EQ(rows[0][10], QStringLiteral("不符，读回 5.00"));
}

TEST_F(DownloadCheckTest, NoClaimOfAMatchWithoutAnAnswerThatIsPlainlyTheBlock) {
    auto s = Settings();
    auto crc = ReadAnswer({600, 250, 1, 1500});
    crc.back() ^= 0x40;
    const struct {
        const char* name;
        std::vector<std::uint8_t> answer; // empty: no answer
        const char* line;
    } cases[] = {
        {"silence", {}, "回读核对未完成：装置未应答回读请求，无法确认定值已写入。"},
        {"crc", crc, "回读核对未完成：回读应答CRC错误，无法确认定值已写入。"},
        {"short block", ReadAnswer({600, 250, 1}),
         "回读核对未完成：回读应答不是所请求的定值，无法确认定值已写入。"},
        {"exception",
         {1, 0x83, 2, 0, 0},
         "回读核对未完成：装置拒绝了回读请求（异常码 2），无法确认定值已写入。"},
    };
    std::size_t rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out_.Lines.clear();
        ASSERT_FALSE(Download(*s).empty());
        if (c.answer.empty()) {
            const auto o = check_.ReadBackUnanswered();
            ASSERT_TRUE(o);
            check_.Deliver(*o, out_);
        } else {
            Answer(c.answer);
        }
        EXPECT_EQ(out_.Only("status"), QStringList({QStringLiteral("status ") + c.line}));
        // Nothing read before: every value is recorded, none as read back.
        const auto record = Record();
        ASSERT_EQ(record.size(), rows + 4);
        for (std::size_t i = rows; i < record.size(); ++i) {
            EXPECT_EQ(record[i][8], QStringLiteral("未读取"));
            EXPECT_EQ(record[i][10], QStringLiteral("未回读"));
        }
        rows = record.size();
        EXPECT_FALSE(check_.LastRead(DownloadList::Settings));
    }
}

TEST_F(DownloadCheckTest, UnconfirmedDownloadsAreNotCheckedAndWaitingOnesAreFinishedUnread) {
    auto s = Settings();
    const FrameResult f = BuildSettingDownload(1, *s);
    // Another frame sent first leaves the expectation waiting; no answer drops it; an echo
    // that is no settings confirmation neither checks nor records anything.
    check_.Expect(f.Request, *s);
    check_.Sent(BuildSettingUpload(1, *s));
    EXPECT_FALSE(check_.DownloadInFlight());
    check_.Sent(f.Request);
    check_.Unanswered();
    check_.Sent(f.Request);
    EXPECT_FALSE(check_.DownloadInFlight());
    check_.Expect(f.Request, *s);
    check_.Sent(f.Request);
    EXPECT_TRUE(check_.Confirmed(20, relay_, when_).empty());
    EXPECT_TRUE(check_.NextReadBack().empty());

    // A second download before the first was read back: the first is finished unread.
    check_.Expect(f.Request, *s);
    check_.Sent(f.Request);
    EXPECT_TRUE(check_.Confirmed(4, relay_, when_).empty());
    check_.Expect(f.Request, *s);
    check_.Sent(f.Request);
    const auto cut = check_.Confirmed(4, relay_, when_);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].Lines,
              QStringList({"回读核对未完成：回读前定值又被下载，以后一次下载的回读为准。"}));
    EXPECT_EQ(cut[0].Rows.size(), 4u);
    // The program closes with the second still waiting.
    EXPECT_TRUE(check_.Waiting());
    const auto closing = check_.Abandon();
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0].Lines, QStringList({"回读核对未完成：程序关闭时定值尚未读回。"}));
    EXPECT_EQ(closing[0].Rows.front().readback, QStringLiteral("未回读"));
    EXPECT_FALSE(check_.Waiting());
    EXPECT_FALSE(check_.ReadBackUnanswered());
}

TEST_F(DownloadCheckTest, AFailedRecordWriteIsReportedOnceAndItsRowsComeLater) {
    auto s = Settings();
    // A file where the export folder should be: nothing can be written under it.
    QFile blocker(dir_.path() + QStringLiteral("/信息导出"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Two downloads: four values new to the record, then one changed value.
    Download(*s);
    Answer(ReadAnswer({600, 250, 1, 1500}));
    s->RawValue[0] = 700;
    Download(*s);
    Answer(ReadAnswer({700, 250, 1, 1500}));
    const QStringList failures = out_.Only("status 无法打开修改记录文件");
    ASSERT_EQ(failures.size(), 1) << out_.Lines.join('\n').toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("4 行"))) << failures[0].toStdString();

    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    check_.RetryRecords(out_);
    const auto rows = Record();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4][8], QStringLiteral("6.00"));
    EXPECT_EQ(rows[4][9], QStringLiteral("7.00"));
    // Written again: a later failure is reported again.
    out_.Lines.clear();
    ASSERT_TRUE(QDir(dir_.path() + QStringLiteral("/信息导出")).removeRecursively());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    s->RawValue[0] = 800;
    Download(*s);
    Answer(ReadAnswer({800, 250, 1, 1500}));
    EXPECT_EQ(out_.Only("status 无法打开修改记录文件").size(), 1);
}

TEST(RelayIdentity, VersionAndHardwareIdOnlyWhenTheRelayGaveThem) {
    CompanelState state;
    records::RelayIdentity r = RelayIdentityOf(state, 7);
    EXPECT_EQ(r.model, QStringLiteral("VKD2950"));
    EXPECT_EQ(r.version, QString());
    EXPECT_EQ(r.address, QStringLiteral("7"));
    EXPECT_EQ(r.serial, QString()); // 0xFF bytes: no ID read
    state.DeviceVersion = 1640;
    // 24 digits 000001240315103000012345 and their CRC.
    std::array<std::uint8_t, kHardwareInfoSize> id = {0, 0, 1, 24, 3, 15, 10, 30, 0, 1, 23, 45};
    const std::uint16_t crc = Crc16(id.data(), 12);
    id[12] = static_cast<std::uint8_t>(crc & 0xFF);
    id[13] = static_cast<std::uint8_t>(crc >> 8);
    state.SetHardwareInfo(id);
    r = RelayIdentityOf(state, 7);
    EXPECT_EQ(r.version, QStringLiteral("V1.640"));
    EXPECT_EQ(r.serial, QStringLiteral("000001240315103000012345"));
}

} // namespace
} // namespace companel
