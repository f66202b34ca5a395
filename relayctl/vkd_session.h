#pragma once
// One VKD2950 relay on a serial line, driven through companel's core without a window: the
// session opens the line, waits for what the core reports and hands back plain results that
// the vkd commands and the audit print or compare.

#include "cli.h"
#include "companel/config/point_tables.h"
#include "companel/config/table_values.h"
#include "companel/polling/companel_core.h"
#include "companel/polling/event_records.h"

#include <QTemporaryDir>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace relayctl {

struct VkdTarget {
    int port = 0;    // 0: the port of the basic settings file
    int address = 0; // 0: the core's own (1)
    int timeoutMs = 5000;
    bool yes = false;
};

// Reads VkdTarget from --port, --address, --timeout, --yes; false on a usage error.
bool ReadVkdTarget(const Parsed& p, VkdTarget* target);

// Loads a settings file the way the settings window would take it: a project file (.prj) or
// an information workbook (.xls, sheets 定值 and 参数) entered over `base` (the relay's tables,
// for the descriptions and limits). False with the reason.
bool LoadVkdFile(const QString& path, const companel::PointTables& base,
                 companel::SettingTable* settings, companel::ParameterTable* parameters,
                 QString* error);

class VkdSession : public companel::CompanelReporter {
public:
    VkdSession();
    ~VkdSession() override;

    // Opens the line and, unless told not to, reads the parameters (which also brings the
    // model and version). Returns kOk or the exit code, with the reason reported.
    int Open(const VkdTarget& target, bool readParameters = true);
    companel::CompanelCore& Core() { return *core_; }

    // Upload of one list; false when the relay did not answer in time.
    bool UploadSettings();
    bool UploadParameters();
    // A copy of the tables as the relay holds them now.
    std::unique_ptr<companel::PointTables> Tables();

    // Downloads `settings` (list 0) or `parameters` (list 1) after the question (answered by
    // the --yes rule); returns kOk when every value was read back as written, kDiffers with the
    // settings the relay did not keep in `notKept` (or a refusal), kLinkFailure without answer.
    int Download(int list, const companel::PointTables& wanted, const Parsed& options,
                 QStringList* notKept);

    // Waits for a status line beginning with `text`, reported after `from` lines; the line.
    bool WaitStatus(const QString& text, int from, QString* line = nullptr);
    int StatusCount();
    // The next decoded poll after the `after`-th one; false on a timeout.
    bool NextValues(int after, records::SampleBatch* batch, int* index);
    int ValueBatches();
    QString Model();
    QString Version();
    // The address search: the address the relay answered at (the one in use when the search
    // found no other and the relay answers polls there), 0 when none answered.
    int SearchAddress();
    // The event log, uploaded whole.
    bool UploadEvents(QString* text);

    // CompanelReporter
    void ReportStatus(const QString& text) override;
    // Event pages go to the core's own upload.
    int OnEventPage(const std::uint8_t*, std::size_t) override { return -1; }
    void PlayWave(const char*) override {}
    void SetTelemetryCell(std::size_t, const QString&) override {}
    void SetSignalCell(std::size_t, const QString&) override {}
    void SetDeviceClock(const QString&) override {}
    void SetModel(const QString& text) override;
    void SetVersion(const QString& text) override;
    void SetPcClock(const QString&) override {}
    void SetAddressField(int) override {}
    void ParametersUploaded() override {}
    void SettingsUploaded() override {}
    void LogFrame(int, const std::uint8_t*, std::size_t) override {}
    void ValuesDecoded(const records::SampleBatch& batch) override;
    void ReadBackChecked(const QStringList& lines) override;

private:
    template <typename Pred> bool WaitFor(Pred pred);
    // Stores what the management thread reports and wakes the waits.
    void Keep(const std::function<void()>& store);

    VkdTarget target_;
    QTemporaryDir temp_;
    std::mutex mutex_;
    std::condition_variable changed_;
    QStringList statuses_;
    std::vector<QStringList> readBacks_;
    records::SampleBatch lastBatch_;
    int batches_ = 0;
    QString model_, version_;
    std::unique_ptr<companel::CompanelCore> core_;
};

// The vkd commands, for the command table.
std::vector<Command> VkdCommands();

} // namespace relayctl
