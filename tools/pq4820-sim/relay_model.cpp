/*
 * Holds one simulated relay's state, namely analogue values, signals, settings per zone,
 * protection values, plates, outputs and a clock offset, and turns requests into answer frames.
 * NextRequest cuts one whole request from the receive buffer. Handle checks the station address
 * and dispatches by type to identification, interrogation, clock sync, ReadGroup or Write, and
 * every answer frame starts from Header. AnalogueNow serves either the stage feed's steady values
 * or the stored value with noise, for interrogation, spontaneous changes and Measurements alike.
 * NewConnection clears the described flags so group descriptions go out again on the next
 * connection.
 */
#include "relay_model.h"

#include "common/support/gbk.h"
#include "lanpanel/engine/iec103_constants.h"

#include <cmath>

namespace pq4820sim {

using namespace lanpanel; // the numbers of the application layer, shared with lanpanel

namespace {
// Record layout: kind, 1-based index, four zero bytes, then the float.
void PutAnalogue(Bytes& b, std::size_t i, float value) {
    b.insert(b.end(), {kRecordAnalogue, static_cast<std::uint8_t>(i + 1), 0, 0, 0, 0});
    AppendFloat(b, value);
}

// Any nonzero `closed` is sent as on, zero as off.
void PutDigital(Bytes& b, std::size_t i, int closed) {
    b.insert(b.end(), {kRecordDigital, static_cast<std::uint8_t>(i + 1), 0, 0, 0, 0,
                       closed ? kPointOn : kPointOff});
}

} // namespace

RelayModel::RelayModel(Options options) : options_(std::move(options)) {
    // With truncation on, leftJustified pads with spaces or cuts to the exact field length, so the
    // identification answer has fixed-size fields.
    options_.model = options_.model.leftJustified(kIdentModelLength, ' ', true);
    options_.version = options_.version.leftJustified(kIdentVersionLength, ' ', true);
    // Any model text containing "22", such as "48-22", selects the bus voltage unit; every other
    // model gets the line unit.
    if (options_.model.contains("22")) { // bus voltage unit: voltages first, raw in volts
        analogueNames_ = {"Ua", "Ub", "Uc", "Uab", "Ubc", "Uca", "3U0", "Ia", "Ic", "F"};
        analogues_ = {5773.5f,  5770.1f, 5775.9f, 10000.2f, 9998.7f,
                      10001.4f, 1.2f,    0.0f,    0.0f,     50.00f};
        signals_.assign(6, 0);
        signals_[0] = 1;
    } else { // line unit: currents first, power raw in watts
        // Phase currents, phase voltages, line voltages: the order the accuracy check compares.
        analogueNames_ = {"Ia",  "Ib",  "Ic",  "Ua", "Ub", "Uc",  "Uab",
                          "Ubc", "Uca", "3I0", "P",  "Q",  "COS", "F"};
        analogues_ = {2.51f,  2.49f,   2.50f, 57.74f,    57.71f,   57.76f, 100.0f,
                      99.96f, 100.03f, 0.01f, 433012.7f, 125000.f, 0.96f,  50.00f};
        signals_.assign(10, 0);
        signals_[0] = 1; // breaker closed
        signals_[2] = 1; // truck in service position
    }
    if (options_.bay > 0) {
        // Feeders of one board carry different loads on the same bus voltage.
        const float load = 1.0f + 0.25f * static_cast<float>(options_.bay);
        const float bus = 1.0f + 0.002f * static_cast<float>(options_.bay);
        for (std::size_t i = 0; i < analogueNames_.size(); ++i) {
            const QString& name = analogueNames_[i];
            if (name.startsWith(QLatin1Char('I')) || name == QLatin1String("3I0") ||
                name == QLatin1String("P") || name == QLatin1String("Q"))
                analogues_[i] *= load;
            else if (name.startsWith(QLatin1Char('U')))
                analogues_[i] *= bus;
        }
        // The seed depends on the bay, so each later bay gets its own repeatable noise and
        // spontaneous picks.
        rng_.seed(4820u + static_cast<unsigned>(options_.bay));
    }

    // 27 sections, three settings each, make 81 settings.
    const char* sections[] = {"过流I段",  "过流II段", "过流III段", "零序过流I段", "零序过流II段",
                              "过负荷",   "低电压",   "过电压",    "重合闸",      "低周减载",
                              "PT断线",   "CT断线",   "方向元件",  "后加速",      "充电保护",
                              "非电量一", "非电量二", "复压闭锁",  "负序过流",    "反时限过流",
                              "失压解列", "低频解列", "高频解列",  "过热保护",    "接地选线",
                              "备自投",   "控制回路"};
    for (const char* s : sections) {
        const QString base = QString::fromUtf8(s);
        // The switch setting is unsigned, with 0 decimals and an initial value of 1.
        settingDefs_.push_back(
            {base + QStringLiteral("投退"), QStringLiteral("无"), kDataUnsigned, 0, 1});
        // The initial value uses the count before the push: the first section's current gets 5.0 +
        // 1 × 0.25 = 5.25 and its time 0.3 + 2 × 0.01 = 0.32.
        settingDefs_.push_back({base + QStringLiteral("电流定值"), QStringLiteral("A"), kDataFloat,
                                2, 5.0f + static_cast<float>(settingDefs_.size()) * 0.25f});
        settingDefs_.push_back({base + QStringLiteral("时间定值"), QStringLiteral("s"), kDataFloat,
                                2, 0.3f + static_cast<float>(settingDefs_.size()) * 0.01f});
    }
    protection_ = {{QStringLiteral("保护Ia"), QStringLiteral("A"), 1.0f, 2.52f},
                   {QStringLiteral("保护Ib"), QStringLiteral("A"), 1.0f, 2.48f},
                   {QStringLiteral("保护Ic"), QStringLiteral("A"), 1.0f, 2.51f},
                   {QStringLiteral("保护3I0"), QStringLiteral("A"), 1.0f, 0.02f},
                   {QStringLiteral("保护Ua"), QStringLiteral("V"), 1.0f, 57.73f},
                   {QStringLiteral("保护Ub"), QStringLiteral("V"), 1.0f, 57.70f},
                   {QStringLiteral("保护Uc"), QStringLiteral("V"), 1.0f, 57.75f},
                   {QStringLiteral("保护频率"), QStringLiteral("Hz"), 0.01f, 5000.0f}};
    plateNames_ = {QStringLiteral("过流I段投入"),  QStringLiteral("过流II段投入"),
                   QStringLiteral("零序过流投入"), QStringLiteral("重合闸投入"),
                   QStringLiteral("低周减载投入"), QStringLiteral("远方操作投入"),
                   QStringLiteral("检修状态投入"), QStringLiteral("备用压板")};
    // One flag per name in plateNames_, in the same order.
    plates_ = {1, 1, 0, 1, 0, 1, 0, 0};
}

void RelayModel::NewConnection() {
    describedSettings_ = describedProtection_ = describedPlates_ = false;
}

// Builds a zone on first use. Unsigned settings keep their initial value; floats gain 0.1 per zone
// above 1, so zone 3 stores 5.25 + 0.2 = 5.45 for the first current. Zones 0 and 1 start out
// identical.
std::vector<float>& RelayModel::Zone(std::uint8_t zone) {
    auto it = zones_.find(zone);
    if (it == zones_.end()) {
        std::vector<float> values;
        for (const auto& d : settingDefs_)
            values.push_back(d.dataType == kDataUnsigned
                                 ? d.initial
                                 : d.initial + static_cast<float>(zone > 0 ? zone - 1 : 0) * 0.1f);
        it = zones_.emplace(zone, std::move(values)).first;
    }
    return it->second;
}

std::vector<QString> RelayModel::SettingNames() const {
    std::vector<QString> names;
    for (const auto& d : settingDefs_)
        names.push_back(d.name);
    return names;
}

// Unlike Zone, this never creates a zone: an unwritten zone or an index out of range yields NAN.
float RelayModel::Setting(std::uint8_t zone, int index) const {
    auto it = zones_.find(zone);
    if (it == zones_.end() || index < 0 || index >= static_cast<int>(it->second.size()))
        return NAN;
    return it->second[static_cast<std::size_t>(index)];
}

int RelayModel::OutputState(int entry) const {
    auto it = outputs_.find(entry);
    // An output that was never written reads as 0.
    return it == outputs_.end() ? 0 : it->second;
}

QDateTime RelayModel::Clock() const {
    // The relay's clock is the computer's clock moved by the offset that the last clock sync
    // stored.
    return QDateTime::currentDateTime().addMSecs(clockOffsetMs_);
}

// A request's length comes from its type. Generic data has no fixed length, so its set headers are
// walked and their data sizes summed. While a request is incomplete the result is empty and the
// buffer stays untouched for the next call. A first byte whose type has no fixed length is dropped
// one byte at a time.
Bytes RelayModel::NextRequest(QByteArray& buffer) {
    while (!buffer.isEmpty()) {
        const auto type = static_cast<std::uint8_t>(buffer[kAtType]);
        qsizetype length = FixedRequestLength(type);
        if (type == kTypeGenericData) {
            if (buffer.size() < kGenericHeader)
                return {};
            const int sets = static_cast<std::uint8_t>(buffer[kAtCount]);
            length = kGenericHeader;
            for (int i = 0; i < sets; ++i) {
                if (buffer.size() < length + kSetHeader)
                    return {};
                length += kSetHeader + static_cast<std::uint8_t>(buffer[length + kSetSizeAt]);
            }
        } else if (length == 0) {
            buffer.remove(0, 1); // not the start of a request: resynchronise
            continue;
        }
        if (buffer.size() < length)
            return {};
        Bytes request(buffer.begin(), buffer.begin() + length);
        buffer.remove(0, length);
        return request;
    }
    return {};
}

Bytes RelayModel::Header(std::uint8_t type, std::uint8_t cot, std::uint8_t inf,
                         std::uint8_t rii) const {
    // Every answer begins with these eight bytes; the count byte is kNoSets until the caller
    // overwrites it.
    return {type, kVsq, cot, options_.address, kFunctionGeneric, inf, rii, kNoSets};
}

std::vector<Bytes> RelayModel::Handle(const Bytes& req, QString* report) {
    // A request too short to reach the INF byte is dropped without a report.
    if (req.size() < static_cast<std::size_t>(kAtInf + 1))
        return {};
    if (req[kAtAddress] != options_.address) {
        *report = QStringLiteral("忽略地址为 %1 的报文（本装置地址 %2）")
                      .arg(req[kAtAddress])
                      .arg(options_.address);
        return {};
    }
    // `fixed` is the minimum length the clock sync and generic read cases check against.
    const std::size_t fixed = static_cast<std::size_t>(FixedRequestLength(req[kAtType]));
    switch (req[kAtType]) {
    case kTypeIdentRequest: {
        *report =
            QStringLiteral("召唤装置标识：回答型号 %1，版本 %2，系列号 %3")
                .arg(QString::fromLatin1(options_.model), QString::fromLatin1(options_.version))
                .arg(options_.series, 0, 16);
        Bytes b = Header(kTypeIdentification, kCotIdentAnswer, kInfNone, kReturnIdNone);
        b.resize(kIdentTextAt);
        b.insert(b.end(), options_.model.begin(), options_.model.end());
        b.insert(b.end(), options_.version.begin(), options_.version.end());
        b.push_back(static_cast<std::uint8_t>(options_.series >> 8));
        b.push_back(static_cast<std::uint8_t>(options_.series & 0xFF));
        b.push_back(0); // the text ends
        return {b};
    }
    case kTypeInterrogation:
        *report = QStringLiteral("总召唤：%1 个遥测，%2 个遥信")
                      .arg(analogues_.size())
                      .arg(signals_.size());
        return {Interrogation()};
    case kTypeClockSync: {
        if (req.size() < fixed)
            return {};
        const std::uint8_t* t = req.data() + kAtClock;
        // Milliseconds are two little-endian bytes holding seconds × 1000 plus milliseconds; 5500
        // gives 5 s 500 ms.
        const int ms = t[0] | t[1] << 8;
        const QDateTime set(QDate(kCenturyOfClock + t[6], t[5], t[4]),
                            QTime(t[3], t[2], ms / 1000, ms % 1000));
        if (!set.isValid()) {
            *report = QStringLiteral("对时报文的时间无效");
            return {};
        }
        // Only an offset is kept; Clock() adds it to the current time.
        clockOffsetMs_ = QDateTime::currentDateTime().msecsTo(set);
        *report =
            QStringLiteral("对时：") + set.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        return {};
    }
    case kTypeGenericRead:
        if (req.size() < fixed)
            return {};
        return ReadGroup(req[kAtGroup], req[kAtReturnId], report);
    case kTypeGenericData:
        return Write(req, report);
    default:
        return {};
    }
}

// Sends every analogue and then every signal in one frame; the record count takes both into
// account.
Bytes RelayModel::Interrogation() {
    Bytes b = Header(kTypeGenericData, kCotInterrogation, kInfReadAll, kReturnIdNone);
    int records = 0;
    for (std::size_t i = 0; i < analogues_.size(); ++i) {
        PutAnalogue(b, i, AnalogueNow(i));
        ++records;
    }
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        PutDigital(b, i, signals_[i]);
        ++records;
    }
    b[kAtCount] = static_cast<std::uint8_t>(records);
    return b;
}

Bytes RelayModel::SpontaneousChange(QString* report) {
    // Toggles one uniformly chosen signal and sends it together with the current first analogue,
    // which makes two records.
    std::uniform_int_distribution<std::size_t> pick(0, signals_.size() - 1);
    const std::size_t i = pick(rng_);
    signals_[i] ^= 1;
    Bytes b = Header(kTypeGenericData, kCotSpontaneous, kInfReadAll, kReturnIdNone);
    PutDigital(b, i, signals_[i]);
    PutAnalogue(b, 0, AnalogueNow(0));
    b[kAtCount] = 2;
    *report = QStringLiteral("突发：遥信 %1 变为 %2").arg(i + 1).arg(signals_[i] ? "合" : "分");
    return b;
}

float RelayModel::AnalogueNow(std::size_t i) {
    // Stage values replace only the indices they cover; any others keep their noisy stored values.
    if (stage_.stage != 0 && i < stageValues_.size())
        return stageValues_[i]; // a test set's output: steady
    // Relative noise with a standard deviation of 0.2%: 57.74 typically varies by about ±0.12.
    std::normal_distribution<float> noise(0.0f, 0.002f);
    return analogues_[i] * (1.0f + noise(rng_));
}

void RelayModel::SetStage(const StageFeed& feed) {
    stage_ = feed;
    // The stage values are worked out once here, which keeps them steady between reads.
    stageValues_ = StageValues(analogueNames_, analogues_, feed);
}

// Sends only the analogues, as a spontaneous frame.
Bytes RelayModel::Measurements() {
    Bytes b = Header(kTypeGenericData, kCotSpontaneous, kInfReadAll, kReturnIdNone);
    for (std::size_t i = 0; i < analogues_.size(); ++i)
        PutAnalogue(b, i, AnalogueNow(i));
    b[kAtCount] = static_cast<std::uint8_t>(analogues_.size());
    return b;
}

} // namespace pq4820sim
