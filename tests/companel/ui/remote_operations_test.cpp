/*
 * Tests the remote-operation buttons of the main window, which is built without its polling thread
 * so each press can be checked straight from the command slot. Each caption must leave its own
 * frame (before CRC) in the command slot and its own progress text on the status line. A press is
 * refused while the command or calibration slot is still pending, or while the port is closed.
 * When the accident input is set, the outputs first ask a question, and OK sends the reset frame
 * in their place.
 */
#include "common/support/gbk.h"
#include "companel/ui/remote_operations.h"
#include "tests/companel/polling/device_script.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <QPushButton>

using namespace companel;
using namespace companel::test;

namespace {

// Reads the slot's frame as bytes without taking it, so each test empties the slot itself with
// Clear before the next press.
QByteArray Peek(const RequestSlot& slot) {
    const Frame f = slot.Peek();
    return QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
}

constexpr std::size_t kAccidentInput = 41; // "35kV事故总" in the sample table

// SetUp opens the test port and fixes the clock, so every clock frame is the same and a closed
// port can be simulated later with Port().Close().
class Operations : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        MakeWindow(NoThread());
        ASSERT_TRUE(Port().Open(kTestPort));
        // A fixed time makes the clock frame predictable: 2015-04-02 10:05:09 becomes the
        // registers 000F 0004 0002 000A 0005 0009, with the year as 15.
        window_->Operations().Now = [] { return QDateTime(QDate(2015, 4, 2), QTime(10, 5, 9)); };
    }
    // Fails the test at once if no button has this caption, so a renamed caption cannot pass by
    // accident.
    void Press(const QString& caption) {
        QPushButton* b = window_->Button(caption);
        ASSERT_NE(b, nullptr) << caption.toStdString();
        b->click();
    }
    // Writes through WithTables so the window reads the new state the same way it reads polled
    // data.
    void SetSignal(std::size_t i, std::uint16_t value) {
        State().WithTables([&](PointTables& t) { t.Signals.State[i] = value; });
    }
};

TEST_F(Operations, EachButtonQueuesItsFrameAndReportsItsProgress) {
    struct Case {
        const char* button;
        QByteArray frame; // before the CRC
        const char* progress;
    };
    // In the clock frame, 06 is the register count and 0C its byte count (6 × 2). The twelve bytes
    // after them are the six date and time values from the fixed clock.
    const Case cases[] = {
        {"校对时钟",
         QByteArray::fromHex("01 10 00 00 00 06 0C 00 0F 00 04 00 02 00 0A 00 05 00 09"),
         "正在进行校时操作..."},
        {"信号复归", QByteArray::fromHex("0105000BFF00"), "正在进行复归操作..."},
        {"出口1", QByteArray::fromHex("01050000FF00"), "正在进行高压侧合闸操作..."},
        {"出口2", QByteArray::fromHex("01050002FF00"), "正在进行高压侧分闸操作..."},
        {"出口3", QByteArray::fromHex("01050003FF00"), "正在进行1#低压侧合闸操作..."},
        {"出口4", QByteArray::fromHex("01050004FF00"), "正在进行1#低压侧分闸操作..."},
        {"出口5", QByteArray::fromHex("0105000DFF00"), "正在进行2#低压侧合闸操作..."},
        {"出口6", QByteArray::fromHex("0105000EFF00"), "正在进行2#低压侧分闸操作..."},
        {"出口7", QByteArray::fromHex("01050005FF00"), "正在驱动出口7..."},
        {"出口8", QByteArray::fromHex("01050006FF00"), "正在驱动出口8..."},
        {"出口9", QByteArray::fromHex("01050007FF00"), "正在驱动出口9..."},
        {"出口10", QByteArray::fromHex("01050008FF00"), "正在驱动出口10..."},
    };
    for (const Case& c : cases) {
        Press(QString::fromUtf8(c.button));
        EXPECT_EQ(Peek(State().CommandSlot).toHex(' '), WithCrc(c.frame).toHex(' ')) << c.button;
        EXPECT_EQ(LastStatus(), QString::fromUtf8(c.progress));
        // Without this Clear, the next press would find a request still pending and be refused.
        State().CommandSlot.Clear();
    }
    EXPECT_TRUE(questions_.isEmpty());
}

TEST_F(Operations, FramesGoToTheAddressOfTheMoment) {
    window_->AddressField()->setText(QStringLiteral("5"));
    Press(QStringLiteral("出口2"));
    EXPECT_EQ(Peek(State().CommandSlot), WithCrc(QByteArray::fromHex("05050002FF00")));
}

TEST_F(Operations, APendingRequestOrAClosedPortRefusesTheButton) {
    const QString pending = QStringLiteral("已经下发操作命令，请等待本次操作结束后重试!");
    Press(QStringLiteral("出口3"));
    // Only the first press queues a frame. The repeat and the clock button must leave this same
    // frame in the slot.
    const QByteArray first = Peek(State().CommandSlot);
    Press(QStringLiteral("出口3"));
    EXPECT_EQ(LastStatus(), pending);
    Press(QStringLiteral("校对时钟"));
    EXPECT_EQ(LastStatus(), pending);
    EXPECT_EQ(Peek(State().CommandSlot), first);

    // A calibration waiting for its second write blocks the buttons as well.
    State().CommandSlot.Clear();
    // Any frame in the calibration slot counts as pending, so the content of this frame does not
    // matter.
    const std::uint8_t calib[] = {1, 16, 0, 120, 0, 1, 2, 4, 0, 0, 0};
    State().CalibrationSlot.Fill(calib, sizeof calib);
    Press(QStringLiteral("信号复归"));
    EXPECT_EQ(LastStatus(), pending);
    EXPECT_FALSE(State().CommandSlot.IsPending());
    State().CalibrationSlot.Clear();

    // Once the port is closed, each operation gets its own error text, and nothing reaches the
    // slot.
    Port().Close();
    Press(QStringLiteral("信号复归"));
    EXPECT_EQ(LastStatus(), QStringLiteral("串口错误，无法进行复归操作!"));
    Press(QStringLiteral("出口10"));
    EXPECT_EQ(LastStatus(), QStringLiteral("串口错误，无法驱动出口10!"));
    Press(QStringLiteral("校对时钟"));
    EXPECT_EQ(LastStatus(), QStringLiteral("串口错误，无法进行校时操作!"));
    EXPECT_FALSE(State().CommandSlot.IsPending());
}

TEST_F(Operations, AccidentSignalAsksAndOkQueuesTheResetInstead) {
    const QString question = RemoteOperations::AccidentQuestion();
    // Value 1 on the accident input is the only state that triggers the question. The loop below
    // shows that 0, kNoValue and kStateLinkDown let the operation through.
    SetSignal(kAccidentInput, 1);

    answerOk_ = true;
    Press(QStringLiteral("出口1"));
    EXPECT_EQ(questions_, QStringList{question});
    EXPECT_EQ(Peek(State().CommandSlot), WithCrc(QByteArray::fromHex("0105000BFF00")));
    EXPECT_EQ(LastStatus(), QStringLiteral("正在进行复归操作..."));
    State().CommandSlot.Clear();

    // With Cancel, the question is still recorded, but nothing is queued and no status line is
    // added.
    answerOk_ = false;
    const int before = statuses_.size();
    Press(QStringLiteral("出口7"));
    EXPECT_EQ(questions_.size(), 2);
    EXPECT_FALSE(State().CommandSlot.IsPending());
    EXPECT_EQ(statuses_.size(), before);

    // Clock setting and reset are not held back by the accident signal.
    Press(QStringLiteral("校对时钟"));
    State().CommandSlot.Clear();
    Press(QStringLiteral("信号复归"));
    EXPECT_EQ(questions_.size(), 2);
    EXPECT_EQ(Peek(State().CommandSlot), WithCrc(QByteArray::fromHex("0105000BFF00")));
    State().CommandSlot.Clear();

    // Other states of the input let the operation pass.
    for (std::uint16_t s : {std::uint16_t{0}, kNoValue, kStateLinkDown}) {
        SetSignal(kAccidentInput, s);
        Press(QStringLiteral("出口1"));
        EXPECT_EQ(Peek(State().CommandSlot), WithCrc(QByteArray::fromHex("01050000FF00"))) << s;
        State().CommandSlot.Clear();
    }
    EXPECT_EQ(questions_.size(), 2);
}

// Row 3 gets an accident name with state 0. Because it comes before row 41, its 0 decides, and row
// 41's state 1 is ignored.
TEST_F(Operations, OnlyTheFirstAccidentInputCounts) {
    State().WithTables([](PointTables& t) {
        support::CopyGbkField(t.Signals.Name[3], kTextSize, support::ToGbk("10kV事故总"));
        t.Signals.State[3] = 0;
        t.Signals.State[kAccidentInput] = 1;
    });
    Press(QStringLiteral("出口1"));
    EXPECT_TRUE(questions_.isEmpty());
    EXPECT_EQ(Peek(State().CommandSlot), WithCrc(QByteArray::fromHex("01050000FF00")));
}

} // namespace
