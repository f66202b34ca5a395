#pragma once
// Checks that the relay holds what a settings download meant, and keeps a record of every
// change. After the relay confirms a download, the zone written is read back in the engine's
// ordinary settings cycle and compared value by value with what was sent; the outcome goes to
// the monitor and the settings page as lines, and every changed value becomes a row of the
// relay's change record (定值导出) once the read-back outcome is known. Reads of a zone other
// than the one shown (a read-back after the view moved on, or a zone asked for a comparison)
// go through the same cycle without touching the template.
//
// No widgets here: the engine calls the hooks, the page listens to the signals.

#include "common/records/change_record.h"
#include "lanpanel/templates/device_template.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lanpanel {

// Values of one read of a zone, by 1-based entry number.
using ZoneValues = std::map<int, float>;

// Whether two values of a setting are the same setting: unsigned settings as the 16-bit value
// the relay keeps, others within half a step of the setting's precision (a relay keeps its
// settings to its own number of decimals) or `slack`, whichever is larger.
bool SameSetting(float a, float b, std::uint8_t dataType, float factor, float slack = 0.0f);

// A value as the page and the reports show it: unsigned settings as whole numbers, others with
// at least two decimals (more when the precision has more).
QString SettingText(float value, std::uint8_t dataType, float factor);

// Two values that are not the same setting, each as text; when the ordinary texts read alike
// (they differ beyond the shown decimals) both get enough digits to tell them apart.
std::pair<QString, QString> SettingTexts(float a, float b, std::uint8_t dataType, float factor);

// One setting of a comparison: its name, and each side's value (none where a side lacks it).
struct SettingSide {
    QString name;
    std::uint8_t dataType = 0;
    float factor = 0.0f;
    std::optional<float> value;
};
struct SettingDifference {
    QString name;
    QString first;  // value text of the first side, "无" where it has none
    QString second; // value text of the second side
    QString note;   // what the engineer should look at again, if anything
};

// Whether a new value is more than ten times the old one, or less than a tenth of it: most
// likely a slip of the keyboard (a time typed in milliseconds, a digit too many). A setting
// that was 0, or becomes 0, counts too.
bool ChangedTenfold(float old, float meant);
// The settings, index by index, whose two sides differ (a value on one side only counts as a
// difference, and so does a place whose two sides name different settings: "A／B"). `slack` widens
// the agreement as in SameSetting (values read from a file).
std::vector<SettingDifference> CompareSettings(const std::vector<SettingSide>& first,
                                               const std::vector<SettingSide>& second,
                                               float slack = 0.0f);

class SettingsCheck : public QObject {
    Q_OBJECT
public:
    // A read-back that sees no answer after this many reads of its zone is given up.
    static constexpr int kReadTries = 3;

    explicit SettingsCheck(QObject* parent = nullptr);
    // Writes every row still waiting, as not read back.
    ~SettingsCheck() override;

    // The relay as the change record names it, taken when a download goes out.
    void SetIdentity(std::function<records::RelayIdentity()> identity) {
        identity_ = std::move(identity);
    }
    // Where the change records are written; AppDir\定值导出 unless set.
    void SetRecordFolder(const QString& folder) { folder_ = folder; }
    QString RecordFolder() const;
    void SetClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    // ---- what the engine tells ----
    // The settings download went out to `zone` with the template's values.
    void DownloadSent(int zone, const DeviceTemplate& tpl);
    // The relay answered a settings download: positive (confirmed) or not.
    void WriteAnswered(bool positive);
    // A read of `zone`'s values went out.
    void ReadSent(int zone);
    // The values of `zone` as the relay reported them.
    void ValuesRead(int zone, const ZoneValues& values);
    // The relay is gone: what waits for it is given up and recorded. `why` ends the line.
    void DeviceGone(const QString& why = QStringLiteral("连接断开"));

    // The zone the engine should select for its next values read, when something waits for
    // one; none when the zone shown serves.
    std::optional<int> ZoneWanted() const;

    // ---- what the page asks ----
    // Reads `zone` for a comparison at the next settings cycle; ZoneArrived follows.
    void RequestZone(int zone);
    int ZoneRequested() const { return requestedZone_; }
    void CancelZoneRequest() { requestedZone_ = -1; }
    // The values of the last read of `zone`, if one was seen since the relay came.
    const ZoneValues* LastRead(int zone) const;

    // Checks waiting for a confirmation or a read-back (tests, and the page's close).
    int Pending() const { return static_cast<int>(checks_.size()); }
    // Rows of the change record that could not be written yet.
    int HeldRows() const;

signals:
    // A line for the monitor and the settings page.
    void Line(const QString& text);
    // A zone asked for by RequestZone was read (zone, values), or could not be (empty values
    // and the reason).
    void ZoneArrived(int zone, const lanpanel::ZoneValues& values, const QString& failure);

private:
    struct Sent {
        QString name;
        std::uint8_t dataType = 0;
        float factor = 0.0f;
        float value = 0.0f;       // as the relay receives it
        std::optional<float> old; // last read from the relay before the download
    };
    enum class State { AwaitingConfirmation, AwaitingRead };
    struct Check {
        int zone = 0;
        QDateTime when;
        records::RelayIdentity relay;
        std::vector<Sent> sent;
        State state = State::AwaitingConfirmation;
        int reads = 0; // reads of the zone sent since the confirmation
    };

    void Compare(const Check& check, const ZoneValues& values);
    void GiveUp(const Check& check, const QString& why);
    // Rows for the changed values of `check`; `readback(i)` is the outcome of value i.
    void Record(const Check& check, const std::function<QString(std::size_t)>& readback);
    void Write(const QString& path, const std::vector<records::ChangeRow>& rows);

    std::function<records::RelayIdentity()> identity_;
    std::function<QDateTime()> clock_;
    QString folder_;
    std::deque<Check> checks_;
    std::map<int, ZoneValues> lastRead_;
    int requestedZone_ = -1;
    int requestReads_ = 0;
    // One change record per file, so rows a failed write held stay with their file.
    std::map<QString, std::unique_ptr<records::ChangeRecord>> records_;
    bool writeFailing_ = false;
};

} // namespace lanpanel
