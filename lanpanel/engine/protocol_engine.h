#pragma once
// The application-layer engine of lanpanel. Joins reads the network split, checks the station
// address, decodes identification, device records and generic answers into the identified
// template, tells the pages what changed, and polls the relay on a 10-second schedule.

#include "commands.h"
#include "common/records/sample.h"
#include "frame_reader.h"
#include "generic_answers.h"
#include "lanpanel/server/device_link.h"
#include "lanpanel/templates/shared_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QTimer;

namespace lanpanel {

class SettingsCheck;

enum class Page { Measurement, Signals, Settings, Plates, Protection, Operations };
enum class MessageIcon { Information, Exclamation };

constexpr int kFrameBuffer = kFrameLimit; // largest frame, also when reads are joined
constexpr int kIdentText = 256;           // identification text, terminator included

struct IdentificationFrame {
    QByteArray model;   // up to 5 characters
    QByteArray version; // up to 5 characters, padded to 5 when it has 3 or 4
    std::uint16_t series = 0;
    bool seriesSent = false; // the frame reaches the series bytes
};
// Reads a type-5 frame of `n` bytes; none when it is too short to hold any text.
std::optional<IdentificationFrame> ParseIdentification(const std::uint8_t* frame, int n);

class ProtocolEngine : public QObject {
    Q_OBJECT
public:
    explicit ProtocolEngine(SharedState& shared, Timing timing = {}, QObject* parent = nullptr);

    void SetLink(DeviceLink* link) { link_ = link; }
    void SetClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    // The read-back check and change record of settings downloads (none: no checks).
    void SetSettingsCheck(SettingsCheck* check) { check_ = check; }
    SettingsCheck* Check() const { return check_; }

    // One read from the relay (1 to 24 575 bytes): cut into whole frames, each decoded.
    // `moreWaiting`: bytes that came after these wait in the socket, so a frame cut off at the
    // end of this read goes on in the next one.
    void FrameArrived(const std::uint8_t* data, int count, bool moreWaiting = false);
    // Forgets bytes held for joining (the connection they came on has ended).
    void DropHeld();
    // One event of the 200 ms timer; every 50th runs PollTick.
    void TimerEvent();
    void PollTick();
    void ResetEngine();

    // Writes DeviceAddress into byte 3 and sends; false when no relay is connected.
    bool SendFrame(Frame frame);
    bool SendClockSync();
    bool SendFixedClock();
    bool SendSignalReset();
    bool SendRemoteControl(std::uint8_t entry, std::uint8_t value);
    bool SendPlateSwitch(std::uint8_t entry, std::uint8_t value);
    bool SendSettingsDownload();

    // Values wanted on every page (recording, trends): the poll then asks for them on pages
    // that do not show them as well.
    void SetValuesWanted(bool wanted) { valuesWanted_ = wanted; }

    // Chooses the template for a model text; false (and a message) when none fits.
    bool IdentifyModel(const QByteArray& modelText);

    DeviceTemplate* CurrentTemplate() const { return current_; }
    const QByteArray& ModelText() const { return modelText_; }
    const QByteArray& VersionText() const { return versionText_; }
    std::uint16_t SeriesNumber() const { return seriesNumber_; }
    bool SeriesSent() const { return seriesSent_; }

    bool DownloadPending() const { return downloadPending_; }
    void SetDownloadPending(bool pending) { downloadPending_ = pending; }
    bool TimeSynced() const { return timeSynced_; }
    bool SettingsListed() const { return settingsListed_; }
    void SetSettingsListed(bool listed) { settingsListed_ = listed; }
    bool PlatesListed() const { return platesListed_; }
    void SetPlatesListed(bool listed) { platesListed_ = listed; }
    bool ProtectionListed() const { return protectionListed_; }
    void SetProtectionListed(bool listed) { protectionListed_ = listed; }
    int HeldLength() const { return reader_.HeldLength(); }
    // Whole frames handed to decoding since start (the soak bench compares it with what the
    // relay sent).
    std::uint64_t FramesTaken() const { return framesTaken_; }
    int SettingsStep() const { return settingsStep_; }
    // The zone the relay was last told to select, -1 when unknown since it connected.
    int SelectedZone() const { return selectedZone_; }
    // The zone whose values the template holds from the relay's last ordinary read, or -1.
    int ShownZone() const { return shownZone_; }

signals:
    void PageReload(lanpanel::Page page);
    void PageUpdate(lanpanel::Page page);
    void TemplateSelected();
    // A message box the user must see (identification failures, a refused download).
    void ShowMessage(const QString& text, const QString& title, lanpanel::MessageIcon icon);
    // A line for the monitor: bytes of a read that could not be made into a frame.
    void Note(const QString& line);
    // The relay answered a write: `returnId` is the identifier the command carried (byte 6),
    // `confirmed` whether it accepted the write.
    void WriteAnswered(std::uint8_t returnId, bool confirmed);
    // Every value a frame's device records carried, changed or not, after they were stored
    // (recording, trends). Only built while something listens.
    void ValuesDecoded(const records::SampleBatch& batch);
    // A frame of device records was stored: its cause of transmission and how many signal
    // points it carried (the station list's last GI and new-signal mark).
    void RecordsStored(std::uint8_t cot, int digitalPoints);

private:
    // Handles one whole frame; returns the length of a frame nested in a kind-10 record that is
    // to be handled next (copied to nested_), or 0.
    int HandleFrame(const std::uint8_t* data, int count);
    int HandleGenericData(const std::uint8_t* frame, int n);
    int HandleDeviceRecords(const std::uint8_t* frame, int n);
    void HandleGenericAnswer(const std::uint8_t* data, int len);
    void HandleWriteAnswer(const std::uint8_t* frame, int n);
    void SendSettingsStepTwo();
    void SendSettingsStepThree();
    void HandleIdentification(const std::uint8_t* frame, int n);
    void Notify(Page page, bool& listed);
    void PublishValues(const std::vector<StoredPoint>& stored);

    SharedState& shared_;
    Timing timing_;
    DeviceLink* link_ = nullptr;
    std::function<QDateTime()> clock_;
    QTimer* timer_;

    DeviceTemplate* current_ = nullptr;
    QByteArray modelText_;
    QByteArray versionText_;
    std::uint16_t seriesNumber_ = 0;
    bool seriesSent_ = false;
    bool downloadPending_ = false;
    bool timeSynced_ = false;
    bool settingsListed_ = false;
    bool platesListed_ = false;
    bool protectionListed_ = false;
    int tickCounter_ = 0;
    bool valuesWanted_ = false;
    int settingsStep_ = 0;

    SettingsCheck* check_ = nullptr;
    int selectedZone_ = -1;
    int shownZone_ = -1;
    bool cycleAside_ = false; // this cycle selected a zone other than the one shown
    int valuesReadZone_ = -1; // zone of the values read waiting for its answer
    bool valuesReadAside_ = false;

    // Names and units of the current template's points as the pages show them, made once per
    // identified template rather than for every frame.
    const DeviceTemplate* namesOf_ = nullptr;
    std::vector<QString> analogueNames_, analogueUnits_, digitalNames_;
    std::vector<StoredPoint> stored_;

    FrameReader reader_;
    std::uint64_t framesTaken_ = 0;
    std::array<std::uint8_t, kFrameBuffer> frame_{};
    std::array<std::uint8_t, kFrameBuffer> nested_{};
};

} // namespace lanpanel
