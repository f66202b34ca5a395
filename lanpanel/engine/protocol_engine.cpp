#include "protocol_engine.h"

#include "common/support/gbk.h"
#include "lanpanel/templates/identify.h"
#include "settings_check.h"

#include <QMetaMethod>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace lanpanel {

namespace {
// The settings values a values answer carries, up to the first set of another group.
ZoneValues SettingValuesOf(const std::uint8_t* data, int len) {
    ZoneValues values;
    for (int pos = 0;;) {
        const auto s = ReadSet(data + pos, len - pos);
        if (!s || s->group != kGroupSettings)
            break;
        if (const auto v = DecodeValue(s->data, s->size); v && s->entry >= 1)
            values[s->entry] = *v;
        pos += kSetHeader + s->size;
    }
    return values;
}

} // namespace

std::optional<IdentificationFrame> ParseIdentification(const std::uint8_t* frame, int n) {
    if (n < kIdentTextAt + 1)
        return std::nullopt;
    IdentificationFrame id;
    const int available = std::min(n - kIdentTextAt, kIdentText - 1);
    const auto* text = reinterpret_cast<const char*>(frame + kIdentTextAt);
    const void* zero = std::memchr(text, 0, static_cast<std::size_t>(available));
    const int length = zero ? static_cast<int>(static_cast<const char*>(zero) - text) : available;
    id.model = QByteArray(text, std::min(length, kIdentModelLength));
    if (length > kIdentModelLength)
        id.version = QByteArray(text + kIdentModelLength,
                                std::min(length - kIdentModelLength, kIdentVersionLength));
    if (id.version.size() == 3)
        id.version += "00";
    else if (id.version.size() == 4)
        id.version += "0";
    // The series bytes follow the model at a fixed distance; bytes past the frame read as 0,
    // as they would from the zero-filled receive buffer.
    const int high = kIdentSeriesAfterModel + static_cast<int>(id.model.size());
    const std::uint8_t hi = high < n ? frame[high] : 0;
    const std::uint8_t lo = high + 1 < n ? frame[high + 1] : 0;
    id.series = static_cast<std::uint16_t>(hi << 8 | lo);
    id.seriesSent = high + 1 < n;
    return id;
}

ProtocolEngine::ProtocolEngine(SharedState& shared, Timing timing, QObject* parent)
    : QObject(parent), shared_(shared), timing_(timing),
      clock_([] { return QDateTime::currentDateTime(); }), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &ProtocolEngine::TimerEvent);
    timer_->start(timing_.EngineTimerMs);
}

void ProtocolEngine::FrameArrived(const std::uint8_t* data, int count, bool moreWaiting) {
    reader_.Take(
        data, count, shared_.DeviceAddress, moreWaiting,
        [this](const std::uint8_t* frame, int length) {
            ++framesTaken_;
            // A kind-10 record carries a frame of its own; handling it in a loop rather than by
            // recursion keeps a frame of nested records from exhausting the stack.
            int next = HandleFrame(frame, length);
            while (next > 0)
                next = HandleFrame(nested_.data(), next);
        },
        [this](const QString& line) { emit Note(line); });
}

void ProtocolEngine::DropHeld() {
    reader_.DropHeld([this](const QString& line) { emit Note(line); });
}

int ProtocolEngine::HandleFrame(const std::uint8_t* data, int count) {
    if (count <= 0 || count > kFrameBuffer)
        return 0;
    if (!current_ && data[kAtType] != kTypeIdentification)
        return 0;
    const int n = count;
    std::memmove(frame_.data(), data, static_cast<std::size_t>(n));
    const std::uint8_t* f = frame_.data();
    if (n <= kAtAddress || f[kAtAddress] != shared_.DeviceAddress)
        return 0;
    if (f[kAtType] == kTypeIdentification) {
        HandleIdentification(f, n);
        return 0;
    }
    if (f[kAtType] == kTypeGenericData)
        return HandleGenericData(f, n);
    return 0;
}

void ProtocolEngine::HandleIdentification(const std::uint8_t* frame, int n) {
    const auto id = ParseIdentification(frame, n);
    if (!id)
        return;
    modelText_ = id->model;
    versionText_ = id->version;
    seriesNumber_ = id->series;
    seriesSent_ = id->seriesSent;
    IdentifyModel(modelText_);
}

bool ProtocolEngine::IdentifyModel(const QByteArray& modelText) {
    const Identification result = lanpanel::IdentifyModel(shared_.Templates, modelText);
    if (!result.chosen) {
        emit ShowMessage(result.message, QString(), MessageIcon::Information);
        return false;
    }
    DeviceTemplate* chosen = result.chosen;
    // A template the station's other relays share is still as the scan made it: the values
    // of this relay go into a copy of its own, made once, at its first identification.
    for (auto& entry : shared_.Templates)
        if (entry.get() == chosen && entry.use_count() > 1) {
            entry = std::make_shared<DeviceTemplate>(*entry);
            chosen = entry.get();
        }
    shared_.SelectedTemplateIndex = static_cast<std::uint16_t>(chosen->Index);
    current_ = chosen;
    namesOf_ = nullptr;
    emit TemplateSelected();
    return true;
}

int ProtocolEngine::HandleGenericData(const std::uint8_t* frame, int n) {
    // A joined read can bring a data frame after the engine was reset; without a template
    // there is nowhere to store it.
    if (!current_)
        return 0;
    // A write answer may carry no data set at all.
    const CotUse use = n > kAtCot ? CotUseOf(frame[kAtCot]) : CotUse::Nothing;
    if (use == CotUse::WriteAnswer) {
        HandleWriteAnswer(frame, n);
        return 0;
    }
    if (n < kGenericHeader + 1)
        return 0;
    switch (use) {
    case CotUse::DeviceRecords:
        return HandleDeviceRecords(frame, n);
    case CotUse::GenericAnswer:
        HandleGenericAnswer(frame + kGenericHeader, n - kGenericHeader);
        return 0;
    case CotUse::Nothing:
    case CotUse::WriteAnswer:
        return 0;
    }
    return 0;
}

void ProtocolEngine::HandleWriteAnswer(const std::uint8_t* frame, int n) {
    if (n >= kGenericHeader - 1 && frame[5] == kInfWriteExecute)
        emit WriteAnswered(frame[6], frame[2] == kCotWriteConfirmed);
    // Only the answer to the settings download (its return information identifier) matters
    // to the read-back; plates, outputs and zone selections are seen on their pages.
    if (!check_ || n <= kAtReturnId || frame[kAtInf] != kInfWriteExecute ||
        frame[kAtReturnId] != kReturnIdSettingsDownload)
        return;
    check_->WriteAnswered(frame[kAtCot] == kCotWriteConfirmed);
}

int ProtocolEngine::HandleDeviceRecords(const std::uint8_t* frame, int n) {
    static const QMetaMethod valuesSignal = QMetaMethod::fromSignal(&ProtocolEngine::ValuesDecoded);
    static const QMetaMethod recordsSignal =
        QMetaMethod::fromSignal(&ProtocolEngine::RecordsStored);
    const bool listened = isSignalConnected(valuesSignal);
    const bool counted = isSignalConnected(recordsSignal);
    stored_.clear();
    const int nestedAt =
        ApplyDeviceRecords(*current_, frame, n, listened || counted ? &stored_ : nullptr);
    int nested = 0;
    if (nestedAt > 0) {
        nested = n - nestedAt;
        std::memmove(nested_.data(), frame + nestedAt, static_cast<std::size_t>(nested));
    }
    emit PageUpdate(Page::Measurement);
    emit PageUpdate(Page::Signals);
    if (counted)
        emit RecordsStored(frame[kAtCot], static_cast<int>(std::count_if(
                                              stored_.cbegin(), stored_.cend(),
                                              [](const StoredPoint& p) { return p.digital; })));
    if (listened && !stored_.empty())
        PublishValues(stored_);
    return nested;
}

void ProtocolEngine::PublishValues(const std::vector<StoredPoint>& stored) {
    const DeviceTemplate& tpl = *current_;
    if (namesOf_ != current_) {
        namesOf_ = current_;
        analogueNames_.assign(kListSize, QString());
        analogueUnits_.assign(kListSize, QString());
        digitalNames_.assign(kListSize, QString());
        // Blanks a template leaves around a name cannot be seen on the pages; in a recording
        // they would make "断路器合位 " another channel than "断路器合位".
        for (int i = 0; i < kListSize; ++i) {
            analogueNames_[i] = support::FieldText(tpl.Analogue[i].Name, kTextField).trimmed();
            analogueUnits_[i] = support::FieldText(tpl.Analogue[i].Type, kTextField).trimmed();
            digitalNames_[i] = support::FieldText(tpl.Digital[i].Name, kTextField).trimmed();
        }
    }
    // These records carry no time of the relay's own (their bytes 2..5 are unused).
    records::Sample stamp;
    stamp.pc_ms = clock_().toMSecsSinceEpoch();
    records::SampleBatch batch;
    batch.reserve(stored.size());
    for (const StoredPoint& p : stored) {
        const auto i = static_cast<std::size_t>(p.index);
        records::Sample s = stamp;
        if (p.digital) {
            // Only a definite position is a binary value; 0 and 3 say the relay does not know.
            const std::int32_t state = tpl.Digital[i].State;
            if (state != 0 && state != 1)
                continue;
            s.channel = digitalNames_[i];
            s.kind = records::SampleKind::kBinary;
            s.value = state;
        } else {
            s.channel = analogueNames_[i];
            s.unit = analogueUnits_[i];
            s.value = static_cast<double>(tpl.Analogue[i].Value);
        }
        batch.push_back(std::move(s));
    }
    emit ValuesDecoded(batch);
}

void ProtocolEngine::Notify(Page page, bool& listed) {
    if (!listed) {
        listed = true;
        emit PageReload(page);
    } else {
        emit PageUpdate(page);
    }
}

void ProtocolEngine::HandleGenericAnswer(const std::uint8_t* data, int len) {
    const auto first = ReadSet(data, len);
    if (first && first->group == kGroupSettings && first->kod == kKodValue) {
        const int zone = valuesReadZone_;
        const bool aside = valuesReadAside_;
        valuesReadZone_ = -1;
        valuesReadAside_ = false;
        if (check_ && zone >= 0)
            check_->ValuesRead(zone, SettingValuesOf(data, len));
        // Another zone read for a check or a comparison is not the zone the page shows.
        if (aside)
            return;
        if (zone >= 0)
            shownZone_ = zone;
    }
    switch (ApplyGenericAnswer(*current_, data, len).notify) {
    case Listed::Settings:
        Notify(Page::Settings, settingsListed_);
        break;
    case Listed::Plates:
        Notify(Page::Plates, platesListed_);
        break;
    case Listed::Protection:
        Notify(Page::Protection, protectionListed_);
        break;
    case Listed::None:
        break;
    }
}

void ProtocolEngine::TimerEvent() {
    if (++tickCounter_ >= timing_.TicksPerPoll)
        PollTick();
}

void ProtocolEngine::PollTick() {
    tickCounter_ = 0;
    const std::uint8_t address = shared_.DeviceAddress;
    if (modelText_.isEmpty())
        SendFrame(IdentificationRequest(address));
    if (!current_)
        return;
    if (!timeSynced_) {
        SendClockSync();
        return;
    }
    const auto page = static_cast<PollPage>(shared_.CurrentPage);
    if (valuesWanted_ && page != PollPage::MeasurementOrSignals)
        SendFrame(GeneralInterrogation(address));
    switch (page) {
    case PollPage::MeasurementOrSignals:
        SendFrame(GeneralInterrogation(address));
        break;
    case PollPage::Settings:
        switch (settingsStep_) {
        case 1:
            SendFrame(ReadZone(address));
            break;
        case 2:
            SendSettingsStepTwo();
            break;
        case 3:
            settingsStep_ = 0;
            SendSettingsStepThree();
            break;
        default:
            break;
        }
        ++settingsStep_;
        break;
    case PollPage::Plates:
        SendFrame(ReadPlateValues(address));
        break;
    case PollPage::Protection:
        SendFrame(ReadProtectionValues(address));
        break;
    default:
        break;
    }
}

void ProtocolEngine::SendSettingsStepTwo() {
    std::uint8_t zone = current_->ViewZone;
    cycleAside_ = false;
    // A read-back or a comparison may want another zone; what the user asked for goes first:
    // a download waiting for this cycle, or a zone to be listed (上装定值).
    if (check_ && !downloadPending_ && settingsListed_) {
        if (const auto wanted = check_->ZoneWanted(); wanted && *wanted != zone) {
            zone = static_cast<std::uint8_t>(*wanted);
            cycleAside_ = true;
        }
    }
    if (SendFrame(SelectZone(shared_.DeviceAddress, zone)))
        selectedZone_ = zone;
}

void ProtocolEngine::SendSettingsStepThree() {
    const std::uint8_t address = shared_.DeviceAddress;
    if (downloadPending_) {
        // The values go to the zone the relay has selected. When that is not the zone the
        // user downloads to (it was changed, or this cycle read another zone), it is selected
        // again first, so a download never lands in the wrong zone.
        if (current_ && selectedZone_ >= 0 && selectedZone_ != current_->ViewZone &&
            SendFrame(SelectZone(address, current_->ViewZone)))
            selectedZone_ = current_->ViewZone;
        SendSettingsDownload();
        return;
    }
    if (!SendFrame(ReadSettingsValues(address)))
        return;
    valuesReadZone_ = selectedZone_;
    valuesReadAside_ = cycleAside_;
    if (check_ && selectedZone_ >= 0)
        check_->ReadSent(selectedZone_);
}

void ProtocolEngine::ResetEngine() {
    if (check_)
        check_->DeviceGone();
    selectedZone_ = shownZone_ = valuesReadZone_ = -1;
    valuesReadAside_ = cycleAside_ = false;
    current_ = nullptr;
    namesOf_ = nullptr;
    modelText_.clear();
    versionText_.clear();
    seriesNumber_ = 0;
    seriesSent_ = false;
    timeSynced_ = false;
    settingsListed_ = false;
    platesListed_ = false;
    protectionListed_ = false;
}

bool ProtocolEngine::SendFrame(Frame frame) {
    if (!link_ || !link_->DeviceConnected() ||
        frame.size() <= static_cast<std::size_t>(kAtAddress) || frame.size() > 0xFFFF)
        return false;
    frame[kAtAddress] = shared_.DeviceAddress;
    link_->SendToDevice(frame.data(), static_cast<std::uint16_t>(frame.size()));
    return true;
}

bool ProtocolEngine::SendClockSync() {
    const bool sent = SendFrame(ClockSync(shared_.DeviceAddress, clock_()));
    if (sent)
        timeSynced_ = true;
    return sent;
}

bool ProtocolEngine::SendFixedClock() {
    const bool sent = SendFrame(FixedClock(shared_.DeviceAddress));
    if (sent)
        timeSynced_ = true;
    return sent;
}

bool ProtocolEngine::SendSignalReset() {
    const bool sent = SendFrame(SignalReset(shared_.DeviceAddress));
    if (sent)
        timeSynced_ = true;
    return sent;
}

bool ProtocolEngine::SendRemoteControl(std::uint8_t entry, std::uint8_t value) {
    return SendFrame(RemoteControl(shared_.DeviceAddress, entry, value));
}

bool ProtocolEngine::SendPlateSwitch(std::uint8_t entry, std::uint8_t value) {
    return SendFrame(PlateSwitch(shared_.DeviceAddress, entry, value));
}

bool ProtocolEngine::SendSettingsDownload() {
    if (!current_) {
        emit ShowMessage(QStringLiteral("还没有连接上设备，下载失败！"), QStringLiteral("失败提示"),
                         MessageIcon::Exclamation);
        return false;
    }
    downloadPending_ = false;
    if (!SendFrame(SettingsDownload(shared_.DeviceAddress, *current_)))
        return false;
    if (check_)
        check_->DownloadSent(selectedZone_ >= 0 ? selectedZone_ : current_->ViewZone, *current_);
    return true;
}

} // namespace lanpanel
