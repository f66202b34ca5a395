// The simulated relay answers the way the master expects: checked byte for byte and through
// the master's own acceptance rules, confirmation rules and decoders.

#include "companel/link/answer.h"
#include "companel/link/confirmation.h"
#include "companel/link/requests.h"
#include "companel/polling/decoders.h"
#include "tests/tools/sim_fixture.h"

#include <cmath>
#include <random>

namespace {

using namespace simtest;
using companel::Operation;

// Stands in for the master's display so DecodePoll can run without widgets. It keeps every status
// line in order, plus the last device clock and version text. The other callbacks drop their
// arguments, and OnEventPage returns 0 whatever page it gets.
class QuietReporter : public companel::CompanelReporter {
public:
    void ReportStatus(const QString& text) override { Lines << text; }
    void PlayWave(const char*) override {}
    void SetTelemetryCell(std::size_t, const QString&) override {}
    void SetSignalCell(std::size_t, const QString&) override {}
    void SetDeviceClock(const QString& text) override { Clock = text; }
    void SetModel(const QString&) override {}
    void SetVersion(const QString& text) override { Version = text; }
    void SetPcClock(const QString&) override {}
    void SetAddressField(int) override {}
    void ParametersUploaded() override {}
    void SettingsUploaded() override {}
    void LogFrame(int, const std::uint8_t*, std::size_t) override {}
    int OnEventPage(const std::uint8_t*, std::size_t) override { return 0; }
    QStringList Lines;
    QString Clock;
    QString Version;
};

// Runs the master's own confirmation over an answer, as the master would see it. The context
// carries the remote mode and the parameter and setting counts from the point tables. Tests read
// the result's Rule, Text or Then.
companel::Confirmation ConfirmFor(const Bytes& answer, std::uint16_t mode,
                                  const companel::PointTables& t) {
    companel::ConfirmationContext c;
    c.RemoteMode = mode;
    c.ParameterNumber = t.Parameters.Number;
    c.SettingNumber = t.Settings.Number;
    return companel::Confirm(answer.data(), answer.size(), c);
}

// Exception codes written out here rather than taken from the protocol table, so a wrong table
// fails these checks.
constexpr std::uint8_t kIllegalFunction = 1;
// Code 2 is expected for registers or coils the relay does not hold. Code 3 is expected for bad
// counts, rates, dates and coil values.
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;

// Builds an exception answer from address 1: the function with its top bit set, then the code. For
// example, Exception(16, 3) is the bytes 1, 0x90, 3 passed through Sealed.
Bytes Exception(std::uint8_t function, std::uint8_t code) {
    return Sealed({1, static_cast<std::uint8_t>(function | 0x80), code});
}

TEST_F(SimTest, PollAnswerDecodesToTheAppliedValuesThroughTheMastersDecoder) {
    Make();
    // Asks for AskNumber registers from register 0. The sample table asks for 59, so the answer is
    // 5 framing bytes plus 2 per register: 123 bytes.
    const Bytes answer = Ask(companel::BuildPoll(1, tables_->Telemetry.AskNumber));
    ASSERT_EQ(answer.size(), 5u + 2 * 59);
    EXPECT_EQ(answer[2], 118);
    // The master's acceptance check for an answer from station 1 must pass before decoding means
    // anything.
    ASSERT_TRUE(companel::CheckPollAnswer(answer.data(), answer.size(), 1).Accepted());

    // A fresh master state loads the same sample profile and decodes the answer. Nothing is shared
    // with the simulator but the bytes.
    companel::CompanelState state;
    state.LoadTables(SampleIni());
    QuietReporter out;
    companel::DecodePoll(state, out, answer.data(), answer.size());
    EXPECT_EQ(out.Clock, QStringLiteral("25-03-14 10:20:30"));
    EXPECT_EQ(out.Version, QStringLiteral("V1.640"));
    for (std::size_t i = 0; i < tables_->Telemetry.Number; ++i) {
        const double applied = device_->AppliedValue(i, Moment());
        const double cc2 = tables_->Telemetry.CC2[i];
        SCOPED_TRACE(support::FieldText(tables_->Telemetry.Name[i], 32).toStdString());
        // The master's decoded value must match what the relay reports at that moment.
        EXPECT_NEAR(state.TelemetryValue(i), device_->ReportedValue(i, Moment()), 1e-3);
        // The factory coefficient corrects the channel's own error to within its rounding.
        EXPECT_NEAR(device_->ReportedValue(i, Moment()), applied,
                    std::fabs(applied) * 2e-3 + 1.0 / cc2);
    }
    // Negative reactive power travels as a signed pair of words.
    EXPECT_LT(state.TelemetryValue(8), 0.0f);
    // Each signal bit the master decodes must equal the relay's own input, as 1 or 0.
    for (std::size_t i = 0; i < tables_->Signals.Number; ++i)
        EXPECT_EQ(state.SignalState(i), device_->Signal(i) ? 1 : 0) << i;
    EXPECT_EQ(state.SignalState(0), 1); // high-side breaker closed
    EXPECT_EQ(state.SignalState(1), 0);
}

// A point table small enough to know every word of the answer.
TEST_F(SimTest, StillTelemetryIsEncodedWordForWordByTypeAndDivisor) {
    // Telemetry posts count from 1, so Post=10 is register 9. TimePost, VersionPost and YXPost
    // count from 0. Type 1 spans Post and PostH, while types 2 and 5 use one word.
    const char* ini = "[YC]\nAskNumber=16\nNumber=5\nTimePost=0\nVersionPost=6\nYXPost=7\n"
                      "1.Name=Ia\n1.CC2=100\n1.Type=2\n1.Post=10\n"
                      "2.Name=P\n2.CC2=32\n2.Type=1\n2.Post=11\n2.PostH=12\n"
                      "3.Name=Q\n3.CC2=1000\n3.Type=1\n3.Post=13\n3.PostH=14\n"
                      "4.Name=cos\n4.CC2=1000\n4.Type=5\n4.Post=15\n"
                      "5.Name=Q\n5.CC2=1\n5.Type=2\n5.Post=16\n"
                      "[YX]\nNumber=3\n1.Name=高压侧断路器合位\n1.Post=1\n"
                      "2.Name=高压侧断路器分位\n2.Post=2\n3.Name=35kV事故总\n3.Post=18\n";
    // Replaces the fixture's tables with this small one. The text is turned into GBK bytes first,
    // so the Chinese signal names load as the profile file would give them.
    companel::LoadPointTables(support::Profile::FromBytes(support::ToGbk(QString::fromUtf8(ini))),
                              *tables_);
    // Still telemetry and a held accident input fix every word, so the test can compare exact
    // values. Firmware 164 is what shows up in register 6.
    vkdsim::DeviceOptions o = Options();
    o.MovingTelemetry = false;
    o.AccidentHeld = true;
    o.Firmware = 164;
    Make(o);
    // 16 registers come back as 5 framing bytes plus 32 data bytes.
    const Bytes answer = Ask(companel::BuildPoll(1, 16));
    ASSERT_EQ(answer.size(), 5u + 32);
    // Clock, version, breaker closed (bit 1), accident held (bit 18), Ia 2.50 A;
    // 1250.000 kW x 32 = 40000: the low word reads negative, so the high word says 1;
    // -320.000 kvar: low 0x1E00, high -5; cos 0.950; a negative reading on an unsigned word
    // stops at 0.
    const std::uint16_t expected[16] = {25,     3,      14,     10,     20,     30,     164, 0x0001,
                                        0x0002, 0x00FA, 0x9C40, 0x0001, 0x1E00, 0xFFFB, 950, 0};
    // Signal n sits in register 7 + (n-1)/16, at bit (n-1)%16. Signal 18 is therefore bit 1 of
    // register 8, which is 0x0002. A pair decodes as high × 65536 + low read as signed: 1 × 65536
    // - 25536 = 40000.
    for (std::size_t r = 0; r < 16; ++r)
        EXPECT_EQ(RegisterOf(answer, r), expected[r]) << "register " << r;
    // The check bytes cover everything before the last two bytes.
    EXPECT_TRUE(companel::CheckCrc(answer.data(), answer.size(), answer.size() - 2));
}

TEST_F(SimTest, TimeSetMovesTheClockAndBadDatesAreRefused) {
    Make();
    const QDateTime set(QDate(2015, 4, 2), QTime(10, 5, 9));
    // The echo is address, function 16, start register 0 and count 6, with no data. The master
    // must match it to its rule 1.
    const Bytes echo = Ask(companel::BuildTimeSet(1, tables_->Telemetry.TimePost, set));
    EXPECT_EQ(echo, Sealed({1, 16, 0, 0, 0, 6}));
    EXPECT_EQ(ConfirmFor(echo, 0, *tables_).Rule, 1);

    // The poll comes 3000 ms after the set, so the seconds register moves from 9 to 12. The year
    // travels as 15.
    const Bytes later = Ask(companel::BuildPoll(1, 59), Moment() + 3000);
    const std::uint16_t clock[6] = {15, 4, 2, 10, 5, 12};
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(RegisterOf(later, k), clock[k]) << k;

    // Six registers hold year 15, month 13, day 2 and 10:05:09. Month 13 has to be refused.
    const Bytes bad = Sealed({1, 16, 0, 0, 0, 6, 12, 0, 15, 0, 13, 0, 2, 0, 10, 0, 5, 0, 9});
    EXPECT_EQ(Ask(bad, Moment() + 3000), Exception(16, kIllegalValue));
    // The refused write left the month at 4 from the earlier set.
    EXPECT_EQ(RegisterOf(Ask(companel::BuildPoll(1, 59), Moment() + 3000), 1), 4);
}

TEST_F(SimTest, ParameterDownloadComesBackOnUploadWithBitRateCodes) {
    Make();
    companel::ParameterTable p = tables_->Parameters;
    // Raw values 1000, 1007, 1014 and so on, so each register is told apart on upload.
    for (std::size_t i = 0; i < p.Number; ++i)
        p.RawValue[i] = static_cast<std::uint16_t>(1000 + 7 * i);
    // Parameters 4 and 6 take a bit rate on download. On upload they come back as the codes 8 and
    // 4, not as the rates.
    p.RawValue[4] = 19200;
    p.RawValue[6] = 2400;
    const auto download = companel::BuildParameterDownload(1, p);
    ASSERT_TRUE(download.Ok());
    const Bytes echo = Ask(download.Request);
    // The parameter block starts at register 100 and holds 60 registers. This agrees with the 120
    // data bytes of the upload.
    EXPECT_EQ(echo, Sealed({1, 16, 0, 100, 0, 60}));
    EXPECT_EQ(ConfirmFor(echo, 0, *tables_).Rule, 3);

    const Bytes upload = Ask(companel::BuildParameterUpload(1, tables_->Parameters));
    ASSERT_EQ(upload.size(), 5u + 120);
    EXPECT_EQ(ConfirmFor(upload, 0, *tables_).Rule, 17);
    for (std::size_t i = 0; i < p.Number; ++i) {
        const auto v = companel::PostRegister(upload.data(), upload.size(), p.Post[i]);
        ASSERT_TRUE(v.has_value());
        if (i == 4)
            EXPECT_EQ(*v, 8);
        else if (i == 6)
            EXPECT_EQ(*v, 4);
        else
            EXPECT_EQ(*v, p.RawValue[i]) << i;
    }
    // Record 0 is the newest event, and its first byte is the event code.
    EXPECT_EQ(device_->Events().Record(0)[0], vkdsim::kEventParametersChanged);

    // A rate where a code belongs is refused whole: nothing of the block changes.
    Bytes rate = ToBytes(download.Request);
    // Register data starts at byte 7, after address, function, start, count and byte count.
    // Register 4's high byte is therefore byte 15, and 0x4B00 here is 19200.
    rate[7 + 2 * 4] = 0x4B; // 19200
    rate[8 + 2 * 4] = 0x00;
    // Register 0 changes as well, so the upload check below also shows that the valid registers of
    // the refused block were not stored.
    rate[7] = 0x12;
    // Drops the old check bytes and seals again, so the frame is refused for its rate and not for
    // a broken check.
    rate.resize(rate.size() - 2);
    vkdsim::Device::Seal(rate);
    EXPECT_EQ(Ask(rate), Exception(16, kIllegalValue));
    EXPECT_EQ(Ask(companel::BuildParameterUpload(1, tables_->Parameters)), upload);
}

TEST_F(SimTest, SettingBlockRoundTripAndReadsOfAnyHeldRange) {
    Make();
    companel::SettingTable s = tables_->Settings;
    for (std::size_t i = 0; i < s.Number; ++i)
        s.RawValue[i] = static_cast<std::uint16_t>(3 * i + 1);
    const auto download = companel::BuildSettingDownload(1, s);
    ASSERT_TRUE(download.Ok());
    const Bytes echo = Ask(download.Request);
    EXPECT_EQ(ConfirmFor(echo, 0, *tables_).Rule, 4);
    const Bytes upload = Ask(companel::BuildSettingUpload(1, tables_->Settings));
    EXPECT_EQ(ConfirmFor(upload, 0, *tables_).Rule, 18);
    for (std::size_t i = 0; i < s.Number; ++i)
        EXPECT_EQ(RegisterOf(upload, i), s.RawValue[i]);

    // Any range inside what the relay holds; nothing beyond it, no empty or oversized count.
    const Bytes part = Ask(companel::BuildReadRegisters(1, 210, 3));
    ASSERT_EQ(part.size(), 11u);
    EXPECT_EQ(RegisterOf(part, 0), 31);
    // A read of 242 to 244 runs past the setting block, so the whole read is refused.
    EXPECT_EQ(Ask(companel::BuildReadRegisters(1, 242, 3)), Exception(3, kIllegalAddress));
    EXPECT_EQ(Ask(companel::BuildReadRegisters(1, 70, 1)), Exception(3, kIllegalAddress));
    // A count of 0 and a count of 128 are both refused as values, before the address is looked at.
    EXPECT_EQ(Ask(companel::BuildReadRegisters(1, 0, 0)), Exception(3, kIllegalValue));
    EXPECT_EQ(Ask(companel::BuildReadRegisters(1, 0, 128)), Exception(3, kIllegalValue));
    // Start 0xFFFF plus 2 runs past the last register and must not wrap to 0.
    EXPECT_EQ(Ask(companel::BuildReadRegisters(1, 0xFFFF, 2)), Exception(3, kIllegalAddress));
    // Writes outside the blocks change nothing.
    EXPECT_EQ(Ask(Sealed({1, 16, 0, 70, 0, 1, 2, 0, 1})), Exception(16, kIllegalAddress));
}

TEST_F(SimTest, AWriteFaultEchoesTheWriteButHoldsTheOldOrAnotherValue) {
    Make();
    companel::SettingTable s = tables_->Settings;
    // First download stores i + 10, so register 202 (setting 2) holds 12 before the faulty writes.
    for (std::size_t i = 0; i < s.Number; ++i)
        s.RawValue[i] = static_cast<std::uint16_t>(i + 10);
    ASSERT_EQ(ConfirmFor(Ask(companel::BuildSettingDownload(1, s).Request), 0, *tables_).Rule, 4);
    // Second download writes i + 500: 502 at register 202 and 503 at register 203.
    for (std::size_t i = 0; i < s.Number; ++i)
        s.RawValue[i] = static_cast<std::uint16_t>(i + 500);

    struct Case {
        const char* command;
        std::uint16_t heldAt202; // setting 3 after the second download
    } cases[] = {
        {"keep 202", 12},   // the old value stays
        {"keep 0xCA 7", 7}, // another value is stored
        {"keep off", 502},  // what was written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        vkdsim::WriteFault f;
        QString error;
        ASSERT_TRUE(vkdsim::ApplyWriteFaultCommand(QString::fromUtf8(c.command), f, &error))
            << error.toStdString();
        device_->SetWriteFault(f);
        // The echo confirms the whole write all the same.
        EXPECT_EQ(ConfirmFor(Ask(companel::BuildSettingDownload(1, s).Request), 0, *tables_).Rule,
                  4);
        const Bytes upload = Ask(companel::BuildSettingUpload(1, tables_->Settings));
        EXPECT_EQ(RegisterOf(upload, 2), c.heldAt202);
        EXPECT_EQ(RegisterOf(upload, 3), 503); // its neighbours take the write
        // Put the old value back for the next case.
        device_->SetWriteFault({});
        s.RawValue[2] = 12;
        Ask(companel::BuildSettingDownload(1, s).Request);
        s.RawValue[2] = 502;
    }

    vkdsim::WriteFault f;
    f.Kind = vkdsim::WriteFaultKind::KeepOld;
    QString error;
    // Missing register, non-number, a value past 16 bits, a negative value, too many words and an
    // unknown verb. Each must fail without touching the fault.
    for (const char* bad :
         {"keep", "keep x", "keep 70000", "keep 202 -1", "keep 1 2 3", "hold 2"}) {
        EXPECT_FALSE(vkdsim::ApplyWriteFaultCommand(QString::fromUtf8(bad), f, &error)) << bad;
        EXPECT_EQ(f.Kind, vkdsim::WriteFaultKind::KeepOld) << bad;
    }
}

// One operation in one remote mode, with the coil echo the relay must give and the confirmation
// text expected from the master.
struct CoilCase {
    Operation Op;
    std::uint16_t Mode;
    std::uint8_t AnswerCoil;
    std::uint8_t AnswerValue;
    const char* Text; // confirmation the master shows; empty: none
};

// In mode 0 every operation has its own coil, switched on with 0xFF. In mode 1 a breaker's close
// and open share one coil: 0xFF closes, 0x00 opens.
TEST_F(SimTest, CoilAnswersMeetTheConfirmationRulesInBothRemoteModes) {
    const CoilCase cases[] = {
        {Operation::SignalReset, 0, 11, 0xFF, "复归成功!"},
        {Operation::HighSideClose, 0, 0, 0xFF, "高压侧合闸成功!"},
        {Operation::HighSideOpen, 0, 2, 0xFF, "高压侧分闸成功!"},
        {Operation::LowSide1Close, 0, 3, 0xFF, "1#低压侧合闸成功!"},
        {Operation::LowSide1Open, 0, 4, 0xFF, "1#低压侧分闸成功!"},
        {Operation::LowSide2Close, 0, 13, 0xFF, "2#低压侧合闸成功!"},
        {Operation::LowSide2Open, 0, 14, 0xFF, "2#低压侧分闸成功!"},
        {Operation::Output7, 0, 5, 0xFF, ""},
        {Operation::SignalReset, 1, 11, 0xFF, "复归成功!"},
        {Operation::HighSideClose, 1, 0, 0xFF, "高压侧合闸成功!"},
        {Operation::HighSideOpen, 1, 0, 0x00, "高压侧分闸成功!"},
        {Operation::LowSide1Close, 1, 1, 0xFF, "1#低压侧合闸成功!"},
        {Operation::LowSide1Open, 1, 1, 0x00, "1#低压侧分闸成功!"},
        {Operation::LowSide2Close, 1, 2, 0xFF, "2#低压侧合闸成功!"},
        {Operation::LowSide2Open, 1, 2, 0x00, "2#低压侧分闸成功!"},
        {Operation::Output10, 1, 8, 0xFF, ""},
    };
    for (const CoilCase& c : cases) {
        vkdsim::DeviceOptions o = Options();
        o.RemoteMode = c.Mode;
        // A fresh device per case, so one operation's breaker move does not carry into the next.
        Make(o);
        const Bytes answer = Ask(companel::BuildOperation(1, c.Op));
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " coil " << int(c.AnswerCoil));
        // The coil answer echoes address, function 5, coil and value with 0 as the low byte.
        EXPECT_EQ(answer, Sealed({1, 5, 0, c.AnswerCoil, c.AnswerValue, 0}));
        // Outputs 7 and 10 have no confirmation text in the master.
        EXPECT_EQ(ConfirmFor(answer, c.Mode, *tables_).Text, QString::fromUtf8(c.Text));
    }
}

TEST_F(SimTest, BreakerCommandsAndResetMoveTheInputs) {
    vkdsim::DeviceOptions o = Options();
    Make(o);
    // Signal 0 is the closed position and signal 1 the open position. Opening swaps them and logs
    // a remote-control event.
    EXPECT_TRUE(device_->Signal(0));
    Ask(companel::BuildOperation(1, Operation::HighSideOpen));
    EXPECT_FALSE(device_->Signal(0));
    EXPECT_TRUE(device_->Signal(1));
    EXPECT_EQ(device_->Events().Record(0)[0], vkdsim::kEventRemoteControl);

    // value() throws if the tables name no accident input, so the test stops there rather than
    // using a wrong index.
    const std::size_t accident = device_->AccidentSignal().value();
    device_->SetSignal(accident, true);
    device_->SetSignal(20, true); // 差动速断动作
    Ask(companel::BuildOperation(1, Operation::SignalReset));
    EXPECT_FALSE(device_->Signal(accident));
    EXPECT_FALSE(device_->Signal(20));
    EXPECT_EQ(device_->Events().Record(0)[0], vkdsim::kEventSignalReset);

    // With the accident held, a reset clears other inputs but leaves this one set.
    device_->SetAccidentHeld(true);
    Ask(companel::BuildOperation(1, Operation::SignalReset));
    EXPECT_TRUE(device_->Signal(accident)) << "a held accident input survives the reset";
    // Coil values other than on and off, and coils the relay lacks, are refused.
    EXPECT_EQ(Ask(Sealed({1, 5, 0, 0, 0x12, 0x34})), Exception(5, kIllegalValue));
    EXPECT_EQ(Ask(Sealed({1, 5, 0, 40, 0xFF, 0})), Exception(5, kIllegalAddress));
}

TEST_F(SimTest, InputsChangeNowAndThenButNotTheBreakersOrTheHeldAccident) {
    vkdsim::DeviceOptions o = Options();
    // One change every ten seconds on average. Over 600 one-second steps that is about 60 changes,
    // so the bounds 30 and 120 leave room for chance.
    o.SignalPeriodSeconds = 10;
    o.AccidentHeld = true;
    Make(o);
    const std::size_t accident = device_->AccidentSignal().value();
    std::vector<bool> before;
    for (std::size_t i = 0; i < tables_->Signals.Number; ++i)
        before.push_back(device_->Signal(i));
    int changes = 0;
    for (int s = 1; s <= 600; ++s) {
        device_->Advance(Moment() + s * 1000LL);
        for (std::size_t i = 0; i < before.size(); ++i)
            if (device_->Signal(i) != before[i]) {
                ++changes;
                before[i] = device_->Signal(i);
                // Signals 0 to 5 are breaker positions, and only commands may move them.
                EXPECT_GT(i, 5u) << "breaker position moved by itself";
            }
        ASSERT_TRUE(device_->Signal(accident));
    }
    // About one change every ten seconds.
    EXPECT_GT(changes, 30);
    EXPECT_LT(changes, 120);
}

TEST_F(SimTest, EventLogIsReadInTwentyBatchesOfValidRecordsNewestFirst) {
    Make();
    std::vector<qint64> stamps;
    for (std::uint16_t k = 0; k < 20; ++k) {
        const Bytes page = Ask(companel::BuildEventBatch(1, k));
        // 25 records of 8 bytes make 200 data bytes, plus 5 framing bytes: 205.
        ASSERT_EQ(page.size(), 205u) << k;
        EXPECT_EQ(page[2], 200);
        EXPECT_TRUE(companel::CheckCrc(page.data(), page.size(), 203));
        EXPECT_EQ(ConfirmFor(page, 0, *tables_).Then, companel::Confirmation::Call::EventPage);
        for (std::size_t r = 0; r < 25; ++r) {
            // Record layout: event code, milliseconds low then high, minute, hour, day, month, and
            // the year since 2000.
            const std::uint8_t* rec = page.data() + 3 + 8 * r;
            const int ms = rec[1] | (rec[2] << 8);
            ASSERT_TRUE(rec[3] <= 60 && rec[4] <= 24 && rec[5] >= 1 && rec[5] <= 31 &&
                        rec[6] >= 1 && rec[6] <= 12 && rec[7] != 0 && ms < 60000)
                << "batch " << k << " record " << r;
            EXPECT_TRUE(rec[0] >= 1 && rec[0] <= 55);
            const QDateTime t(QDate(2000 + rec[7], rec[6], rec[5]),
                              QTime(rec[4], rec[3], ms / 1000, ms % 1000));
            stamps.push_back(t.toMSecsSinceEpoch());
        }
    }
    // Stamps are gathered from batch 0 onward, so a descending order means the newest record is
    // first across all 20 batches.
    EXPECT_TRUE(std::is_sorted(stamps.rbegin(), stamps.rend()));
    EXPECT_LE(stamps.front(), Moment());
    // Only batches 0 to 19 exist.
    EXPECT_EQ(Ask(companel::BuildEventBatch(1, 20)), Exception(17, kIllegalAddress));

    // A log of 30 events: the second batch holds 5 records and then empty slots.
    vkdsim::DeviceOptions o = Options();
    o.Events = 30;
    Make(o);
    // Batch 1 holds records 25 to 29 of 30, so slots 0 to 4 have a day and slot 5 does not.
    const Bytes page = Ask(companel::BuildEventBatch(1, 1));
    EXPECT_NE(page[3 + 8 * 4 + 5], 0);
    EXPECT_EQ(page[3 + 8 * 5 + 5], 0); // day 0: the master shows 无记录
}

TEST_F(SimTest, HardwareIdSitsInParameters50To56WithItsCrc) {
    Make();
    const Bytes upload = Ask(companel::BuildParameterUpload(1, tables_->Parameters));
    // Byte 103 is 3 header bytes plus 2 × 50, which is parameter 50. Twelve identifier bytes and
    // their two check bytes fill parameters 50 to 56.
    const std::uint8_t* id = upload.data() + 103;
    const std::uint8_t want[12] = {0, 0, 1, 24, 3, 15, 10, 30, 0, 1, 23, 45};
    EXPECT_TRUE(std::equal(want, want + 12, id));
    EXPECT_TRUE(companel::CheckCrc(id, 14, 12));

    vkdsim::DeviceOptions blank = Options();
    // With no identifier the relay answers 0xFF there, and the check over it fails.
    blank.HardwareId.clear();
    Make(blank);
    const Bytes fresh = Ask(companel::BuildParameterUpload(1, tables_->Parameters));
    EXPECT_EQ(fresh[105], 0xFF);
    EXPECT_FALSE(companel::CheckCrc(fresh.data() + 103, 14, 12));
}

TEST_F(SimTest, SearchAddressAnswersWithTheRelaysOwnAddress) {
    vkdsim::DeviceOptions o = Options();
    o.Address = 5;
    Make(o);
    const Bytes answer = Ask(companel::BuildAddressSearch());
    // The answer comes from the search address with a byte count of 2 and the relay's address as
    // one word.
    EXPECT_EQ(answer, Sealed({0xFE, 3, 2, 0, 5}));
    EXPECT_EQ(companel::SearchAnswerAddress(answer.data(), answer.size()), 5);
    // Other addresses and other requests to the search address stay unanswered.
    EXPECT_TRUE(Ask(companel::BuildPoll(1, 59)).empty());
    EXPECT_TRUE(Ask(companel::BuildReadRegisters(0xFE, 100, 1)).empty());
    EXPECT_TRUE(Ask(companel::BuildOperation(0xFE, Operation::SignalReset)).empty());
    EXPECT_EQ(Ask(companel::BuildPoll(5, 59)).size(), 123u);

    // Moved to another address, the relay answers there and reports it to the search.
    EXPECT_FALSE(device_->SetAddress(0));
    EXPECT_FALSE(device_->SetAddress(248));
    ASSERT_TRUE(device_->SetAddress(9));
    EXPECT_TRUE(Ask(companel::BuildPoll(5, 59)).empty());
    EXPECT_EQ(Ask(companel::BuildAddressSearch()), Sealed({0xFE, 3, 2, 0, 9}));
}

TEST_F(SimTest, CalibrationAgainstTheAppliedValueConverges) {
    Make();
    const qint64 t = Moment() + 12345;
    for (std::size_t i : {0u, 4u, 11u}) {
        // Each channel's coefficient register is the one the table's bCheckMemery names for it.
        // The device must agree with it.
        const std::uint16_t reg = tables_->Telemetry.bCheckMemery[i];
        ASSERT_EQ(device_->CoefficientRegister(i), reg);
        // Writing the default coefficient echoes one register and matches rule 2. It also leaves
        // the register at kDefaultCoefficient.
        const Bytes first = Ask(companel::BuildCalibrationDefault(1, reg), t);
        EXPECT_EQ(first, Sealed({1, 16, 0, static_cast<std::uint8_t>(reg), 0, 1}));
        EXPECT_EQ(ConfirmFor(first, 0, *tables_).Rule, 2);
        EXPECT_EQ(device_->ReadRegister(reg, t), companel::kDefaultCoefficient);

        const float measured = static_cast<float>(device_->ReportedValue(i, t));
        const float target = static_cast<float>(device_->AppliedValue(i, t));
        EXPECT_GT(std::fabs(measured - target), 1.0f / tables_->Telemetry.CC2[i])
            << "the channel's own error shows with the neutral coefficient";
        // The master derives a coefficient from the target and the measured value. Writing it must
        // bring the report within about one part in 1024 plus one step of the channel's divisor.
        const std::uint16_t c = companel::CalibrationCoefficient(target, measured);
        Ask(companel::BuildCoefficientWrite(1, reg, c), t);
        EXPECT_NEAR(device_->ReportedValue(i, t), target,
                    target / 1024.0 + 1.0 / tables_->Telemetry.CC2[i]);
    }
    // The wheel with Ctrl writes three coefficients at once.
    const Bytes three = Sealed({1, 16, 0, 120, 0, 3, 6, 4, 0, 4, 1, 4, 2});
    EXPECT_EQ(Ask(three, t), Sealed({1, 16, 0, 120, 0, 3}));
    EXPECT_EQ(device_->ReadRegister(122, t), 0x0402);
}

TEST_F(SimTest, MalformedBytesNeverCrashAndGetNoAnswerOrAnException) {
    Make();
    // Broken CRC, truncated frames, a byte count that disagrees with the length.
    Bytes poll = ToBytes(companel::BuildPoll(1, 59));
    // Flipping one bit of the check bytes must silence the relay.
    poll.back() ^= 1;
    EXPECT_TRUE(Ask(poll).empty());
    EXPECT_TRUE(Ask(Bytes{1, 3}).empty());
    EXPECT_TRUE(Ask(Bytes{}).empty());
    // A read frame too short to hold a count gets no answer.
    EXPECT_TRUE(Ask(Sealed({1, 3, 0, 0, 0})).empty());
    // A byte count of 4 with only 2 data bytes is silent. A byte count of 2 for 2 registers,
    // below, is answered with an exception.
    EXPECT_TRUE(Ask(Sealed({1, 16, 0, 100, 0, 2, 4, 0, 1})).empty());
    EXPECT_EQ(Ask(Sealed({1, 16, 0, 100, 0, 2, 2, 0, 1})), Exception(16, kIllegalValue));
    // Function 0x2B is not served.
    EXPECT_EQ(Ask(Sealed({1, 0x2B, 0, 0, 0, 1})), Exception(0x2B, kIllegalFunction));
    // Function 17 with a count of 32 is refused as a value.
    EXPECT_EQ(Ask(Sealed({1, 17, 0, 0, 0, 32})), Exception(17, kIllegalValue));

    // A fixed seed makes the 3000 frames the same on every run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> len(0, 300);
    for (int n = 0; n < 3000; ++n) {
        Bytes junk(static_cast<std::size_t>(len(rng)));
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(byte(rng));
        // Every frame is addressed to station 1 so the relay looks at it.
        if (!junk.empty())
            junk[0] = 1;
        // Every third frame is forced to a read or a write, alternately, to reach deeper into
        // those parsers.
        if (junk.size() > 1 && n % 3 == 0)
            junk[1] = static_cast<std::uint8_t>((n / 3) % 2 ? 16 : 3);
        // Half the frames are resealed with valid check bytes, so the parser goes past the check.
        if (n % 2 == 0 && junk.size() >= 2) {
            junk.resize(junk.size() - 2);
            vkdsim::Device::Seal(junk);
        }
        const Bytes answer = Ask(junk);
        // Any answer the relay gives, even to junk, must carry valid check bytes.
        if (!answer.empty()) {
            EXPECT_TRUE(companel::CheckCrc(answer.data(), answer.size(), answer.size() - 2));
        }
    }
}

} // namespace
