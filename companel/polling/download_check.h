#pragma once
// The read-back check after a settings or parameter download, and the change record it feeds.
//
// The relay's echo of a write only says that the frame arrived. So when the settings window
// queues a download it tells this object what it meant to write; once the management thread has
// seen the echo it reads the same block back on its own (after any command waiting in the
// command slot, so no command of the user's is replaced or held up), decodes it as an upload
// would and compares value by value in table units: raw register values for settings (which fix
// the value the list shows), bit/s for the two bit-rate parameters. The outcome is one line for
// a match, one line per differing value, or a line saying why the check could not be done; it
// never claims a match it has not read.
//
// Every confirmed download appends one row per changed value (against the last values read
// from the relay) to the change record in "信息导出", written once the read-back outcome is
// known ("一致", "不符，读回 X" or "未回读"). Rows still waiting when the program closes are
// written with "未回读". A failed write is reported once; its rows are kept and written first at
// the next write.
//
// Thread use: Expect and LastRead from the window thread; Sent, Confirmed, Unanswered,
// NextReadBack, ReadBackAnswered, ReadBackUnanswered and Uploaded from the management thread;
// Abandon when the program closes. Every call is safe from any thread.

#include "common/records/change_record.h"
#include "companel/config/point_tables.h"
#include "companel/link/frame.h"
#include "companel/link/request_slot.h"
#include "companel/polling/companel_reporter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace companel {

enum class DownloadList { Settings, Parameters };

QString ListNameOf(DownloadList list);

// Values of one list in table units, as last read from the relay.
using ListValues = std::array<std::uint16_t, kTablePoints>;

// What a finished check leaves to report and to record.
struct CheckOutcome {
    DownloadList List = DownloadList::Settings;
    QStringList Lines; // status lines, in order
    std::vector<records::ChangeRow> Rows;
    // What the relay gave back and what had been written (table units), when the block was
    // read back.
    std::optional<ListValues> Read;
    ListValues Meant{};
};

class DownloadCheck {
public:
    DownloadCheck();
    ~DownloadCheck();
    DownloadCheck(const DownloadCheck&) = delete;
    DownloadCheck& operator=(const DownloadCheck&) = delete;

    // A settings or parameter download about to be queued: the write frame and the table it
    // was built from (the values meant and their descriptions). Replaces an earlier one of the
    // same list that was never sent.
    void Expect(const Frame& request, const SettingTable& settings);
    void Expect(const Frame& request, const ParameterTable& parameters);

    // The values the relay gave at the last upload or read-back of a list; none before the
    // first one this run.
    std::optional<ListValues> LastRead(DownloadList list) const;
    // A complete upload answer was stored: `values` (table units) are what the relay holds.
    void Uploaded(DownloadList list, const std::uint16_t* values, std::size_t count);
    // Another relay was selected: what was read from the one before is no base for its
    // questions or marks.
    void ForgetReadValues();

    // The management thread sent `request` from the command slot.
    void Sent(const Frame& request);
    // Takes the command waiting in `slot` and marks it sent, in one step: closing never sees a
    // download that has left the slot but is not yet on its way.
    Frame TakeCommand(RequestSlot& slot);
    // True while the request just sent is an expected download.
    bool DownloadInFlight() const;
    // The answer matched confirmation rule `rule`: 3 or 4 confirm a parameter or settings
    // download, which is then read back. An earlier download of the same list still waiting
    // for its read-back is finished as not read back (returned).
    std::vector<CheckOutcome> Confirmed(int rule, const records::RelayIdentity& relay,
                                        const QDateTime& when);
    // No answer to the request just sent: a download not confirmed is not checked or recorded.
    void Unanswered();

    // The read request waiting to go out (empty when none); marked as being read.
    Frame NextReadBack();
    // The answer to the read request last taken, as received.
    std::optional<CheckOutcome> ReadBackAnswered(const std::uint8_t* answer, std::size_t length);
    std::optional<CheckOutcome> ReadBackUnanswered();
    // Everything still waiting for its confirmation or read-back, finished as not read back
    // (program closing); a download still `waiting` in the command slot is said to be unsent.
    std::vector<CheckOutcome> Abandon(const Frame& waiting = Frame());
    bool Waiting() const;
    // A download is on its way: the frame waiting in `slot` is one, or one was sent and is not
    // yet confirmed and read back.
    bool WriteInProgress(const RequestSlot& slot) const;
    // Values of a list whose read-back differed from what was written: index -> value meant.
    // Kept until the list is uploaded again.
    std::map<std::size_t, std::uint16_t> ReadBackDifferences(DownloadList list) const;

    // Reports an outcome (status lines, the settings window's area) and appends its rows to
    // the change record; a failed write is reported once until a write succeeds again.
    void Deliver(const CheckOutcome& outcome, CompanelReporter& out);
    // Writes rows held from failed writes; reports a failure like Deliver.
    void RetryRecords(CompanelReporter& out);

private:
    struct Download;
    void ExpectDownload(std::unique_ptr<Download> d);
    void SentLocked(const Frame& request);
    std::vector<records::ChangeRow> RowsOf(const Download& d,
                                           const std::vector<QString>& readback) const;
    CheckOutcome Unread(const Download& d, const QString& reason) const;
    CheckOutcome Compare(const Download& d, const std::uint8_t* answer, std::size_t length);
    bool WriteRows(const std::vector<records::ChangeRow>& rows, QString* error);
    void Record(const std::vector<records::ChangeRow>& rows, CompanelReporter& out);

    mutable std::mutex mutex_;
    std::unique_ptr<Download> expected_[2]; // by list, not sent yet
    std::unique_ptr<Download> inFlight_;    // sent, answer awaited
    std::unique_ptr<Download> awaiting_[2]; // confirmed, read-back not sent yet
    std::unique_ptr<Download> reading_;     // read-back sent, answer awaited
    std::optional<ListValues> lastRead_[2];
    std::uint64_t selection_ = 0; // counts ForgetReadValues
    std::map<std::size_t, std::uint16_t> differing_[2];

    std::mutex recordMutex_; // records_, failureShown_
    std::map<QString, std::unique_ptr<records::ChangeRecord>> records_;
    bool failureShown_ = false;
};

// The relay as the change record names it: "VKD2950", the version of the last poll (empty
// before one), the address the download went to, and the hardware ID once a parameter upload
// has brought a valid one this run.
class CompanelState;
records::RelayIdentity RelayIdentityOf(const CompanelState& state, std::uint8_t address);

// Where the change record of `relay` is kept: "信息导出" under AppDir.
QString ChangeRecordPath(const records::RelayIdentity& relay);

} // namespace companel
