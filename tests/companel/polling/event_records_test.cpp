/*
 * Tests event records: the text for each event code, one 8-byte record formatted as a numbered
 * line, and saving text to disk. They also test the batched upload, which queues one read request
 * per batch into the command slot and appends each answered page to its text. Rec and Page build
 * records and answers by hand. UploadFixture takes the queued request after each step to see which
 * batch is asked for next.
 */
#include "common/support/gbk.h"
#include "companel/polling/event_records.h"

#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace companel {
namespace {

using Record = std::array<std::uint8_t, kEventRecordSize>;

// The byte order is code, milliseconds of the minute (low byte first), minute, hour, day, month,
// two-digit year. A millis value of 12345 prints as seconds 12.345.
Record Rec(int code, int millis, int minute, int hour, int day, int month, int year) {
    return {static_cast<std::uint8_t>(code),        static_cast<std::uint8_t>(millis & 0xFF),
            static_cast<std::uint8_t>(millis >> 8), static_cast<std::uint8_t>(minute),
            static_cast<std::uint8_t>(hour),        static_cast<std::uint8_t>(day),
            static_cast<std::uint8_t>(month),       static_cast<std::uint8_t>(year)};
}

TEST(EventText, TableCoversCodes1To55Only) {
    const struct {
        int code;
        const char* text;
    } rows[] = {
        {0, ""},
        {1, "上电"},
        {7, "参数修改失败"},
        {21, "过流I段跳闸"},
        {25, "过流III段保护跳闸"},
        {36, "2#过流III段保护告警"},
        {44, "3#过流I段告警"},
        {55, "3#欠压保护跳闸"},
        {56, ""},
        {254, ""},
        {255, ""},
    };
    // Code 0 and codes 56 to 255 give an empty string.
    for (const auto& r : rows)
        EXPECT_EQ(EventText(static_cast<std::uint8_t>(r.code)), QString::fromUtf8(r.text))
            << r.code;
}

// The number is padded to three digits and the year gets 2000 added, so record (21, 12345, 7, 14,
// 3, 11, 15) numbered 26 reads 026、2015-11-03 14:07:12.345. Minute 61, hour 25, day 0 or 32, month
// 0 or 13 and year 0 each give 无记录. Unknown codes still print their time, followed by an empty
// event text.
TEST(FormatEventRecord, Lines) {
    const struct {
        int n;
        Record record;
        const char* line;
    } rows[] = {
        {26, Rec(21, 12345, 7, 14, 3, 11, 15), "026、2015-11-03 14:07:12.345，过流I段跳闸。"},
        {1, Rec(1, 59999, 59, 23, 31, 12, 99), "001、2099-12-31 23:59:59.999，上电。"},
        {500, Rec(2, 0, 0, 0, 1, 1, 1), "500、2001-01-01 00:00:00.000，信号复归。"},
        // The relay writes hour 24 and minute 60 at the turn of a day or hour.
        {3, Rec(3, 5, 60, 24, 1, 1, 16), "003、2016-01-01 24:60:00.005，遥控操作。"},
        {4, Rec(0, 1000, 1, 1, 1, 1, 16), "004、2016-01-01 01:01:01.000，。"},
        {5, Rec(255, 1000, 1, 1, 1, 1, 16), "005、2016-01-01 01:01:01.000，。"},
        {6, Rec(1, 0, 61, 1, 1, 1, 16), "006、无记录"},
        {7, Rec(1, 0, 1, 25, 1, 1, 16), "007、无记录"},
        {8, Rec(1, 0, 1, 1, 0, 1, 16), "008、无记录"},
        {9, Rec(1, 0, 1, 1, 32, 1, 16), "009、无记录"},
        {10, Rec(1, 0, 1, 1, 1, 0, 16), "010、无记录"},
        {11, Rec(1, 0, 1, 1, 1, 13, 16), "011、无记录"},
        {12, Rec(1, 0, 1, 1, 1, 1, 0), "012、无记录"},
        {13, Rec(0xFF, 0xFFFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF), "013、无记录"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FormatEventRecord(r.n, r.record.data()), QString::fromUtf8(r.line)) << r.n;
}

// An answer to one batch: address, 17, byte count, 25 records, CRC (not looked at).
std::vector<std::uint8_t> Page(int firstCode, std::size_t length = kEventPageMinLength) {
    std::vector<std::uint8_t> page(length, 0);
    page[0] = 1;
    page[1] = 17;
    page[2] = 200;
    // A record is written only if it fits within `length`, so a page one byte short still holds
    // every record that fits. The upload must refuse it on length alone. Each record is dated
    // 2016-05-04 03:02:01.000.
    for (std::size_t k = 0; k < kEventsPerBatch && 3 + 8 * k + 8 <= length; ++k) {
        const Record r = Rec(firstCode + static_cast<int>(k) % 55, 1000, 2, 3, 4, 5, 16);
        std::copy(r.begin(), r.end(), page.begin() + 3 + 8 * static_cast<long>(k));
    }
    return page;
}

struct UploadFixture : ::testing::Test {
    CompanelState state;
    EventUpload upload{state};
    std::vector<EventUpload::Notice> notices;
    void SetUp() override {
        state.LinkOk = 1;
        state.SlaveAddress = 7;
        upload.SetListener([this](EventUpload::Notice n) { notices.push_back(n); });
    }
    // The batch whose request waits in the command slot, or -1.
    int QueuedBatch() {
        // Take empties the slot, so each call sees only the request queued since the last call.
        const Frame f = state.CommandSlot.Take();
        if (f.empty())
            return -1;
        EXPECT_EQ(f.size(), 8u);
        EXPECT_EQ(f[0], 7);
        EXPECT_EQ(f[1], 17);
        EXPECT_EQ(f[4] << 8 | f[5], 25);
        // The start register divided by 25 gives the batch, so register 475 is batch 19.
        return (f[2] << 8 | f[3]) / 25;
    }
};

TEST_F(UploadFixture, TwentyBatchesNumbered001To500ThenNoMoreRequests) {
    upload.Start();
    EXPECT_EQ(upload.Text(), EventHeading());
    EXPECT_EQ(QueuedBatch(), 0);
    for (int b = 0; b < 20; ++b) {
        const auto page = Page(1 + b);
        // OnEventPage returns the count of pages taken in so far. The 20th page queues nothing,
        // ending the upload at 20 × 25 = 500 records.
        EXPECT_EQ(upload.OnEventPage(page.data(), page.size()), b + 1);
        EXPECT_EQ(QueuedBatch(), b < 19 ? b + 1 : -1) << "after batch " << b;
    }
    EXPECT_FALSE(upload.Uploading());
    const QStringList lines = upload.Text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3 + 500 + 1); // heading, records, empty after the last CR LF
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("001、2016-05-04 03:02:01.000，")));
    EXPECT_TRUE(lines[502].startsWith(QStringLiteral("500、")));
    EXPECT_EQ(lines[503], QString());
    EXPECT_TRUE(std::find(notices.begin(), notices.end(), EventUpload::Notice::LinkDownBetween) ==
                notices.end());

    // A page after the last batch is not numbered 501.
    const auto stray = Page(1);
    EXPECT_EQ(upload.OnEventPage(stray.data(), stray.size()), -1);
    EXPECT_FALSE(upload.Text().contains(QStringLiteral("501、")));
}

TEST_F(UploadFixture, ShortAnswerEndsTheUploadWithoutText) {
    upload.Start();
    QueuedBatch();
    const auto good = Page(1);
    upload.OnEventPage(good.data(), good.size());
    EXPECT_EQ(QueuedBatch(), 1);
    const QString before = upload.Text();
    const auto cut = Page(1, kEventPageMinLength - 1);
    // The short page is refused whole. It ends the upload, adds no line and keeps the count at the
    // one page already taken.
    EXPECT_EQ(upload.OnEventPage(cut.data(), cut.size()), -1);
    EXPECT_EQ(QueuedBatch(), -1);
    EXPECT_EQ(upload.Text(), before);
    EXPECT_EQ(upload.BatchCounter(), 1);
    EXPECT_FALSE(upload.Uploading());
    // A later full page belongs to no upload.
    EXPECT_EQ(upload.OnEventPage(good.data(), good.size()), -1);

    // Pressing the button again starts over with a fresh text.
    upload.Start();
    EXPECT_EQ(upload.Text(), EventHeading());
    EXPECT_EQ(upload.BatchCounter(), 0);
    EXPECT_EQ(QueuedBatch(), 0);
}

TEST_F(UploadFixture, LinkDownWarnsButTheRequestsGoOut) {
    state.LinkOk = 0;
    upload.Start();
    EXPECT_EQ(QueuedBatch(), 0);
    const auto page = Page(1);
    upload.OnEventPage(page.data(), page.size());
    EXPECT_EQ(QueuedBatch(), 1);
    const std::vector<EventUpload::Notice> expected = {
        EventUpload::Notice::LinkDownAtStart, EventUpload::Notice::TextChanged,
        EventUpload::Notice::LinkDownBetween, EventUpload::Notice::TextChanged};
    // The link warnings come mixed with the text notices in exactly this order. Both batch
    // requests are still queued.
    EXPECT_EQ(notices, expected);
}

TEST(EventFile, ProposedNameAndGbkTextWithCrLf) {
    // The proposed name keeps a two-digit year, drops the seconds and puts a dot between hour and
    // minute.
    EXPECT_EQ(ProposedEventFileName(QDateTime(QDate(2015, 4, 2), QTime(9, 5, 7))),
              QStringLiteral("(事件记录15-04-02 09.05).txt"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("事件.txt"));
    // What the edit box hands over (LF) and a line the user added without a line end.
    const QString text =
        QStringLiteral("001、2015-11-03 14:07:12.345，过流I段跳闸。\n002、无记录\n备注");
    // An empty string means the save worked. Each LF becomes CR LF before GBK encoding, and no
    // line end is added after the last line.
    ASSERT_EQ(SaveEventText(path, text), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes, support::ToGbk(QStringLiteral(
                         "001、2015-11-03 14:07:12.345，过流I段跳闸。\r\n002、无记录\r\n备注")));
    EXPECT_EQ(bytes.count("\r\n"), 2);
    EXPECT_EQ(bytes.mid(3, 2), QByteArray("\xA1\xA2")); // "、" in GBK

    // A path inside a folder that does not exist gives a non-empty message.
    EXPECT_NE(SaveEventText(dir.filePath(QStringLiteral("无此目录/x.txt")), text), QString());
}

} // namespace
} // namespace companel
