/*
 * Tests entering and checking a relay's hardware ID and queuing a telemetry calibration. The ID is
 * 24 digits packed two per byte into 12 bytes, with a CRC16 in the two bytes after them.
 * ParseHardwareId fills it from typed text, HardwareIdShowable decides whether a stored ID is
 * shown, and SerialDigits and ProposedTimeSequence build text for entry. The calibration tests
 * check which refusals queue nothing and which frames land in the command and calibration slots.
 */
#include "companel/link/crc.h"
#include "companel/polling/calibration.h"
#include "companel/polling/hardware_id.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace companel {
namespace {

std::vector<std::uint8_t> Bytes(const Frame& f) {
    return std::vector<std::uint8_t>(f.data(), f.data() + f.size());
}

// This gives the sealed form ParseHardwareId must produce: the given bytes, then their CRC written
// at offset 12.
HardwareId Sealed(std::initializer_list<int> twelve) {
    HardwareId id{};
    std::size_t k = 0;
    for (int b : twelve)
        id[k++] = static_cast<std::uint8_t>(b);
    AppendCrc(id.data(), id.size(), 12);
    return id;
}

TEST(HardwareIdParse, ChecksInOrderAndSealsWithCrc) {
    HardwareId id{};
    // Each digit pair becomes a byte holding that decimal value, so "15" becomes 15, not 0x15.
    EXPECT_EQ(ParseHardwareId(QStringLiteral("000001150402103000012345"), id), QString());
    EXPECT_EQ(id, Sealed({0, 0, 1, 15, 4, 2, 10, 30, 0, 1, 23, 45}));
    const std::uint16_t crc = Crc16(id.data(), 12);
    EXPECT_EQ(id[12], crc & 0xFF); // low byte first
    EXPECT_EQ(id[13], crc >> 8);

    const QString length = QStringLiteral("硬件信息ID长度错误，请输入正确的ID！");
    const QString format = QStringLiteral("ID格式错误，请输入正确的ID！");
    const QString digits = QStringLiteral("硬件信息ID只能由数字组成，请输入正确的ID！");
    // Any length other than 24 is a length error. A 24-character text with a space, a letter or a
    // minus sign is a digit error. Otherwise bytes 0 and 1 must be 00, byte 2 must be 01 and year
    // 13 is refused. Month 13, day 32, hour 25 and minute 61 fail, while 12, 31, 24 and 60 pass.
    const struct {
        const char* text;
        QString refusal;
    } rows[] = {
        {"000001140402103000012345", QString()}, // year 14 may be written
        {"00000115040210300001234", length},
        {"0000011504021030000123456", length},
        {"", length},
        {"0000011504021030 0012345", digits},
        {"00000115040210300001234a", digits},
        {"00000115040210300-012345", digits},
        {"010001150402103000012345", format},
        {"000101150402103000012345", format},
        {"000002150402103000012345", format},
        {"000001130402103000012345", format},
        {"000001151302103000012345", format},
        {"000001150432103000012345", format},
        {"000001150402253000012345", format},
        {"000001150402106100012345", format},
        {"000001991231246099999999", QString()},
    };
    for (const auto& r : rows) {
        HardwareId out{};
        // The 0xAA fill shows whether a refusal left the output untouched.
        out.fill(0xAA);
        const QString refusal = ParseHardwareId(QString::fromUtf8(r.text), out);
        EXPECT_EQ(refusal, r.refusal) << r.text;
        if (!refusal.isEmpty())
            EXPECT_EQ(out[0], 0xAA) << "a refused ID leaves the bytes alone: " << r.text;
        else
            EXPECT_TRUE(HardwareIdCrcValid(out)) << r.text;
    }
}

TEST(HardwareIdShown, OnlyPlausibleIdsWithValidCrcAreShown) {
    const struct {
        HardwareId id;
        bool crc;
        bool shown;
    } rows[] = {
        {Sealed({0, 0, 1, 15, 4, 2, 10, 30, 0, 1, 23, 45}), true, true},
        {Sealed({0, 0, 1, 14, 4, 2, 10, 30, 0, 1, 23, 45}), true, false}, // year 14
        {Sealed({0, 0, 1, 15, 4, 2, 10, 30, 0, 0, 0, 0}), true, false},   // no serial
        {Sealed({0, 0, 0, 15, 4, 2, 10, 30, 0, 0, 0, 1}), true, false},
        {Sealed({0, 0, 1, 15, 13, 2, 10, 30, 0, 0, 0, 1}), true, false},
        {Sealed({0, 1, 1, 15, 4, 2, 24, 60, 0, 0, 0, 1}), true, true}, // bytes 0, 1 not tested
    };
    // Showing is stricter than parsing. Year 14 parses but is hidden, and so are an all-zero
    // serial, byte 2 of 0 and month 13. Nonzero bytes 0 and 1 with hour 24 and minute 60 are still
    // shown.
    for (const auto& r : rows) {
        EXPECT_EQ(HardwareIdCrcValid(r.id), r.crc);
        EXPECT_EQ(HardwareIdShowable(r.id), r.shown) << HardwareIdText(r.id).toStdString();
    }
    HardwareId blank;
    blank.fill(0xFF);
    EXPECT_FALSE(HardwareIdCrcValid(blank));
    HardwareId broken = rows[0].id;
    broken[11] ^= 1;
    EXPECT_FALSE(HardwareIdCrcValid(broken));
    EXPECT_EQ(HardwareIdText(rows[0].id), QStringLiteral("000001150402103000012345"));
}

TEST(HardwareIdEntry, SerialDigitsAndProposal) {
    const struct {
        const char* typed;
        const char* digits;
    } rows[] = {
        {"12345", "00012345"},    {"", "00000000"},           {"abc", "00000000"},
        {"12ab34", "00000012"},   {" 7 ", "00000007"},        {"00012345", "00012345"},
        {"99999999", "99999999"}, {"123456789", "123456789"}, // too long: the length check refuses
        {"-5", "00000000"},
    };
    // Spaces are trimmed, digits are kept up to the first non-digit and the result is left-padded
    // with zeros to eight, so 12ab34 gives 00000012. Longer input is kept whole.
    for (const auto& r : rows)
        EXPECT_EQ(SerialDigits(QString::fromUtf8(r.typed)), QString::fromUtf8(r.digits)) << r.typed;
    // The proposal is 000001 followed by yy MM dd HH mm, with seconds dropped.
    EXPECT_EQ(ProposedTimeSequence(QDateTime(QDate(2015, 4, 2), QTime(9, 5, 7))),
              QStringLiteral("0000011504020905"));
}

// Channel 1 is calibrated: named Ia, reading 50, range 0 to 65535. Its bCheckMemery 130 and slave
// address 3 reappear in both queued frames.
struct CalibrationFixture : ::testing::Test {
    CompanelState state;
    void SetUp() override {
        TelemetryTable& t = state.Tables.Telemetry;
        t.Number = 2;
        std::strcpy(t.Name[1], "Ia");
        t.bCheckMemery[1] = 130;
        t.Min[1] = 0;
        t.Max[1] = 65535;
        t.Value[1] = 50.0f;
        state.SlaveAddress = 3;
    }
};

TEST_F(CalibrationFixture, RefusalsQueueNothing) {
    const struct {
        float value, target, min, max;
        bool link;
        const char* text;
    } rows[] = {
        {50, 0, 0, 65535, true, "下载参数失败：不能用零值来校正遥测参数!"},
        {50, 70000, 0, 65535, true, "下载参数失败：参数范围：0.00~65535.00!"},
        {50, 5, 10.5f, 100, true, "下载参数失败：参数范围：10.50~100.00!"},
        {50, 100, 0, 65535, false, "串口错误，无法下载参数： Ia !"},
    };
    // Each row gives one refusal: a zero target, a target above Max, a target below Min (range
    // printed with two decimals) or a down link (message names the channel). None may leave a
    // frame in either slot.
    for (const auto& r : rows) {
        state.Tables.Telemetry.Value[1] = r.value;
        state.Tables.Telemetry.Min[1] = r.min;
        state.Tables.Telemetry.Max[1] = r.max;
        const CalibrationOutcome out = QueueCalibration(state, r.link, 1, r.target);
        EXPECT_FALSE(out.Queued) << r.text;
        EXPECT_EQ(out.Text, QString::fromUtf8(r.text));
        EXPECT_FALSE(state.CommandSlot.IsPending());
        EXPECT_FALSE(state.CalibrationSlot.IsPending());
    }
    // The current reading is also checked: 65535 is refused as the default value, while 0 passes.
    state.Tables.Telemetry.Value[1] = 65535.0f;
    EXPECT_EQ(CalibrationPrecheck(state, 1),
              QStringLiteral("下载参数失败：不能用缺省值来校正遥测参数!"));
    state.Tables.Telemetry.Value[1] = 0.0f;
    EXPECT_EQ(CalibrationPrecheck(state, 1), QString());
}

TEST_F(CalibrationFixture, DefaultFirstThenProvisionalCoefficient) {
    // With reading 50, the default frame goes to the command slot and a coefficient write of 2048
    // goes to the calibration slot. The channel index and target are stored in the state.
    const CalibrationOutcome out = QueueCalibration(state, true, 1, 100.0f);
    EXPECT_TRUE(out.Queued);
    EXPECT_EQ(out.Text, QStringLiteral("正在下载默认参数：Ia ..."));
    EXPECT_EQ(Bytes(state.CommandSlot.Take()), Bytes(BuildCalibrationDefault(3, 130)));
    const Frame set = state.CalibrationSlot.Take();
    EXPECT_EQ(Bytes(set), Bytes(BuildCoefficientWrite(3, 130, 2048)));
    EXPECT_EQ(state.CalibrationIndex.load(), 1u);
    EXPECT_EQ(state.CalibrationTarget.load(), 100.0f);

    // A channel reading exactly 0 gets the neutral coefficient only.
    state.Tables.Telemetry.Value[1] = 0.0f;
    EXPECT_TRUE(QueueCalibration(state, true, 1, 100.0f).Queued);
    EXPECT_TRUE(state.CommandSlot.IsPending());
    EXPECT_FALSE(state.CalibrationSlot.IsPending());
}

} // namespace
} // namespace companel
