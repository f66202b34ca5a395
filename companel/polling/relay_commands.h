#pragma once
// Every operation an engineer can ask of the relay, in one place. A view (the windows, a script)
// calls these methods and shows what they return or report; none of them builds a frame or fills
// a slot. The management thread sends what is queued here and reports how the relay answered.
//
// Writes carry the same rules whoever asks for them: a settings or parameter download is put to
// the engineer first (naming the relay and listing the values that change) and read back after
// the relay confirmed it; fine adjustment by the wheel works only while it is armed; every write
// of a value ends up in the change record.

#include "companel/config/table_values.h"
#include "companel/link/requests.h"
#include "companel/polling/calibration.h"
#include "companel/polling/companel_reporter.h"
#include "companel/polling/companel_state.h"
#include "companel/polling/hardware_id.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace companel {

// A download about to be sent, as the engineer is asked about it.
struct DownloadQuestion {
    DownloadList List = DownloadList::Settings;
    QString Relay;                        // "VKD2950（地址 1）"
    bool BeforeKnown = false;             // false: not read from the relay this run
    std::vector<ValueDifference> Changes; // against the values last read (all when not known)
    // The whole question as one text.
    QString Text() const;
};

// Puts the question before a download. The window answers with a message box; a script that
// was told to write answers yes.
class DownloadAsker {
public:
    virtual ~DownloadAsker() = default;
    // True to send.
    virtual bool ConfirmDownload(const DownloadQuestion& question) = 0;
};

// What a command did. Notice is a box text to show (also when something was queued: the link
// may be down); UploadFirst, when set, asks whether to upload the list first because values
// are missing (then nothing was queued).
struct CommandOutcome {
    bool Queued = false;
    QString Notice;
    QString UploadFirst;
};

// The relay address typed into the address field.
struct AddressOutcome {
    bool Set = false;        // the address is now in use
    bool OtherRelay = false; // it differs from the one before
    QString Refusal;         // box text when the text was refused
};

// One wheel notch over a telemetry name.
enum class WheelOutcome {
    NotArmed,  // the wheel only scrolls
    Stepped,   // a coefficient write was queued
    Uploading, // the coefficient is at its limit: a parameter upload was queued instead
    Refused,   // no reading, or no coefficient register in the parameter block
};

class RelayCommands {
public:
    // `portUsable` tells whether the port can be used now (none: always).
    RelayCommands(CompanelState& state, CompanelReporter& out,
                  std::function<bool()> portUsable = nullptr);
    virtual ~RelayCommands() = default;
    RelayCommands(const RelayCommands&) = delete;
    RelayCommands& operator=(const RelayCommands&) = delete;

    CompanelState& State() { return state_; }
    CompanelReporter& Out() { return out_; }

    std::uint8_t Address() const;
    // "VKD2950（地址 N）": the relay as questions and lines name it.
    QString RelayName() const;
    bool LinkUp() const;
    bool PortUsable() const;
    // A command or a calibration step waits to be sent.
    bool Busy() const;
    // The address field's text: 1..247. An empty text is a number being typed (nothing set).
    AddressOutcome SetAddress(const QString& text);

    // Edits of a list cell, stored in the table as the relay would take them.
    EntryOutcome EditSetting(std::size_t i, bool optionCell, const QString& text);
    EntryOutcome EditParameter(std::size_t i, const QString& text);

    // 上装定值 / 上装参数: queued even with the link down (the notice says so). A different
    // request still unsent is replaced whole, and a status line says so.
    CommandOutcome UploadSettings();
    CommandOutcome UploadParameters();
    // 下载定值 / 下载参数: the question first (nothing is sent on No), then the write, which the
    // management thread reads back once the relay confirmed it.
    CommandOutcome DownloadSettings(DownloadAsker* asker);
    CommandOutcome DownloadParameters(DownloadAsker* asker);
    // More values missing than this and a parameter download asks to upload first.
    static constexpr int kMaxMissingParameters = 20;

    // Hardware ID: blanks the ID held and queues a parameter upload that brings it.
    CommandOutcome ReadHardwareId();
    // Writes a new ID (reports the status line); false when refused.
    bool WriteHardwareId(const HardwareId& id);

    // Click calibration of telemetry point `point` to `target`: the refusal before asking
    // (empty when it may go on), then the two coefficient writes. Reports its status line and
    // records the calibration in the change record.
    QString CalibrationRefusal(std::size_t point) const;
    CalibrationOutcome Calibrate(std::size_t point, float target);

    // The wheel's fine adjustment over a telemetry name; off until armed, every run.
    void ArmWheel(bool on) { wheelArmed_ = on; }
    bool WheelArmed() const { return wheelArmed_; }
    WheelOutcome WheelStep(std::size_t point, int x, int delta, bool ctrl);

    // 校对时钟, 信号复归 and 出口1..10: queued when the port can be used and nothing waits;
    // otherwise the status line says why. Reports the progress line.
    bool SetClock(const QDateTime& now);
    // The tests Operate makes first, for a view that has more to ask before it operates.
    bool MayOperate(Operation op);
    bool Operate(Operation op);

private:
    bool MayQueue(const QString& portFailureText);
    void QueueReplacing(const Frame& frame);
    // The question, then the download queued with its read-back expected.
    template <typename Table>
    CommandOutcome AskAndQueue(DownloadList list, CommandOutcome out, const FrameResult& frame,
                               const Table& meant, DownloadAsker* asker);
    void Record(const QString& zone, const QString& name, const QString& before,
                const QString& after);

    CompanelState& state_;
    CompanelReporter& out_;
    std::function<bool()> portUsable_;
    bool wheelArmed_ = false;
};

} // namespace companel
