/*
 * Wires one relay's protocol engine, settings check and live values together and keeps what the
 * station list shows of that relay. The constructor routes decoded values into the live values,
 * and the wanted flag back to the engine. It turns template selection and stored records into row
 * signals, and gives the check a way to name the relay. Attach swaps the connection: reads go
 * straight to the engine, and taken or lost moves state_ between Connected and Lost. Losing the
 * relay, or stopping the service, calls Forget. The row's address lives in shared_, which the
 * engine reads by reference.
 */
#include "relay_core.h"

#include "common/support/gbk.h"
#include "iec103_constants.h"
#include "lanpanel/server/comm_server.h"

namespace lanpanel {

QString IpText(const std::array<std::uint8_t, 4>& ip) {
    return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
}

// engine_ is bound to shared_ by reference; shared_ is declared before engine_, so it is built
// first.
RelayCore::RelayCore(const StationEntry& entry, Timing timing, QObject* parent)
    : QObject(parent), engine_(shared_, timing) {
    SetEntry(entry);
    // LiveValues reports when anything wants values, and the engine then polls them on every page
    // rather than only where they are shown.
    connect(&engine_, &ProtocolEngine::ValuesDecoded, &values_, &trend::LiveValues::Publish);
    connect(&values_, &trend::LiveValues::ValuesWantedChanged, &engine_,
            &ProtocolEngine::SetValuesWanted);
    connect(&engine_, &ProtocolEngine::Note, this, &RelayCore::Log);
    connect(&check_, &SettingsCheck::Line, this, &RelayCore::Log);
    connect(&engine_, &ProtocolEngine::TemplateSelected, this, [this] {
        emit Identified();
        emit RowChanged();
    });
    connect(&engine_, &ProtocolEngine::RecordsStored, this, &RelayCore::OnRecords);
    engine_.SetSettingsCheck(&check_);
    // Called when a download is sent, so the change record names the relay as it is identified at
    // that moment; the serial is given in hex and stays empty when the relay never sent its series
    // bytes.
    check_.SetIdentity([this] {
        records::RelayIdentity relay;
        relay.model = ModelText();
        relay.version = VersionText();
        relay.address = ConnectedAddressText();
        if (engine_.SeriesSent())
            relay.serial = QString::number(engine_.SeriesNumber(), 16);
        return relay;
    });
}

// Clears the engine's pointers to the check and the link so it keeps none to them while the
// members are destroyed.
RelayCore::~RelayCore() {
    engine_.SetSettingsCheck(nullptr);
    engine_.SetLink(nullptr);
}

// Const but refreshes the mutable copy from shared_, because callers may set DeviceIp and
// DeviceAddress there directly; the returned reference is overwritten by the next call.
const StationEntry& RelayCore::Entry() const {
    entry_.ip = shared_.DeviceIp;
    entry_.station = shared_.DeviceAddress;
    return entry_;
}

void RelayCore::SetEntry(const StationEntry& entry) {
    shared_.DeviceIp = entry.ip;
    shared_.DeviceAddress = entry.station;
}

QString RelayCore::AddressText() const {
    return IpText(shared_.DeviceIp);
}

QString RelayCore::ModelText() const {
    return support::FromGbk(engine_.ModelText()).trimmed();
}

QString RelayCore::VersionText() const {
    return support::FromGbk(engine_.VersionText()).trimmed();
}

// Emits only when there was something unseen, so repeated calls do not redraw the row.
void RelayCore::MarkSeen() {
    if (unseen_ == 0)
        return;
    unseen_ = 0;
    emit RowChanged();
}

bool RelayCore::StartRecording(QString* error) {
    const QString model = ModelText();
    return values_.StartRecording(model.isEmpty() ? QStringLiteral("未识别") : model, AddressText(),
                                  error);
}

QString RelayCore::ConnectedAddressText() const {
    return link_ ? link_->DeviceAddressText() : QString();
}

// Only this core's own connections to the old link are dropped; a null link leaves the engine
// without one, so its sends return false.
void RelayCore::Attach(RelayLink* link) {
    if (link_)
        link_->disconnect(this);
    link_ = link;
    engine_.SetLink(link);
    if (!link)
        return;
    // Direct: the read buffer is only valid while the signal runs.
    connect(link, &RelayLink::FrameArrived, &engine_, &ProtocolEngine::FrameArrived,
            Qt::DirectConnection);
    // Connected after the engine's slot, so the timestamp is taken once the engine has decoded the
    // read.
    connect(link, &RelayLink::FrameArrived, this, &RelayCore::OnFrame, Qt::DirectConnection);
    connect(link, &RelayLink::DeviceTaken, this, &RelayCore::OnTaken);
    connect(link, &RelayLink::DeviceLost, this, &RelayCore::OnLost);
}

void RelayCore::Log(const QString& text) {
    if (link_)
        link_->Log(text);
}

void RelayCore::Forget() {
    // Bytes held for joining belong to the connection that ended; the next relay starts afresh.
    engine_.DropHeld();
    engine_.ResetEngine();
    // No template stays selected, so nothing shown belongs to the relay that left.
    shared_.SelectedTemplateIndex = kNoTemplate;
}

// A relay still Waiting stays Waiting; only a connected one turns Lost.
void RelayCore::ServiceStopped() {
    Forget();
    if (state_ == RelayState::Connected)
        state_ = RelayState::Lost;
    emit RowChanged();
}

void RelayCore::OnTaken() {
    state_ = RelayState::Connected;
    emit RowChanged();
}

void RelayCore::OnLost() {
    // Without a window the relay is forgotten all the same; a relay that calls again starts
    // afresh.
    Forget();
    state_ = RelayState::Lost;
    emit DeviceLost();
    emit RowChanged();
}

void RelayCore::OnFrame() {
    lastFrameMs_ = QDateTime::currentMSecsSinceEpoch();
}

// Other causes of transmission leave the row alone. For example, spontaneous frames carrying 3 and
// then 1 signal points leave 4 unseen changes until MarkSeen.
void RelayCore::OnRecords(std::uint8_t cot, int digitalPoints) {
    if (cot == kCotInterrogation) {
        lastGiMs_ = QDateTime::currentMSecsSinceEpoch();
        emit RowChanged();
    } else if (cot == kCotSpontaneous && digitalPoints > 0) {
        unseen_ += digitalPoints;
        emit SignalChanged();
        emit RowChanged();
    }
}

// Setting i takes the value keyed i + 1 (entries are 1-based); a missing key leaves the value
// empty. The list stops at SettingCount or kListSize, whichever is smaller, and units are appended
// in the same order, so unit k belongs to out[k].
std::vector<SettingSide> RelayCore::NamedSettings(const ZoneValues& values,
                                                  QStringList* units) const {
    std::vector<SettingSide> out;
    const DeviceTemplate* tpl = engine_.CurrentTemplate();
    if (!tpl)
        return out;
    for (int i = 0; i < tpl->SettingCount && i < kListSize; ++i) {
        SettingSide side;
        side.name = support::FieldText(tpl->Setting[i].Name, kTextField).trimmed();
        side.dataType = tpl->Setting[i].DataType;
        side.factor = tpl->Setting[i].Factor;
        if (const auto it = values.find(i + 1); it != values.end())
            side.value = it->second;
        out.push_back(side);
        if (units)
            *units << support::FieldText(tpl->Setting[i].Unit, kTextField).trimmed();
    }
    return out;
}

std::vector<std::pair<QString, int>> RelayCore::Plates() const {
    std::vector<std::pair<QString, int>> out;
    if (const DeviceTemplate* tpl = engine_.CurrentTemplate())
        for (int i = 0; i < tpl->PlateCount && i < kListSize; ++i)
            out.emplace_back(support::FieldText(tpl->Plate[i].Name, kTextField).trimmed(),
                             tpl->Plate[i].State);
    return out;
}

// Writes straight into the current template: the zone (it must fit in a byte, hence 0 to 255) and
// each entry within 1..SettingCount and kListSize. Other entries are skipped without notice. It
// then points the poll at the settings page and marks the download pending, so the engine sends it
// on its next settings cycle.
bool RelayCore::QueueSettingsDownload(int zone, const ZoneValues& values) {
    DeviceTemplate* tpl = engine_.CurrentTemplate();
    if (!tpl || zone < 0 || zone > 255)
        return false;
    tpl->ViewZone = static_cast<std::uint8_t>(zone);
    for (const auto& [entry, value] : values)
        if (entry >= 1 && entry <= tpl->SettingCount && entry <= kListSize)
            tpl->Setting[entry - 1].Value = value;
    shared_.CurrentPage = static_cast<std::uint16_t>(PollPage::Settings);
    engine_.SetDownloadPending(true);
    return true;
}

} // namespace lanpanel
