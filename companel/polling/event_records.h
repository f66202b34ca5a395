#pragma once
// The relay's event log as text: the texts of the event codes, one line per 8-byte record, and
// the upload of the whole log in 20 batches of 25 records. The upload's text and batch counter
// are written by the management thread and read by the event-record window, so they live here
// under a lock; the window learns of changes through a listener that must not block.

#include "companel/polling/companel_state.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace companel {

constexpr std::size_t kEventRecords = kEventBatches * kEventsPerBatch; // 500
// Address, function, byte count, 25 records, CRC.
constexpr std::size_t kEventPageMinLength = 3 + kEventsPerBatch * kEventRecordSize + 2; // 205

// Text of an event code; empty for 0, 56..255.
QString EventText(std::uint8_t code);

// One line (without its line end) for record number n (1..500).
QString FormatEventRecord(int n, const std::uint8_t* record);

// The heading every upload starts with.
QString EventHeading();

// "(事件记录yy-MM-dd hh.mm).txt" for the moment the save button is pressed.
QString ProposedEventFileName(const QDateTime& now);

// Writes the text as GBK with CR LF line ends (and no line end added at the end). Returns an
// empty string, or why the file could not be written.
QString SaveEventText(const QString& path, const QString& text);

class EventUpload {
public:
    enum class Notice {
        TextChanged,     // a page was decoded, or an upload started
        LinkDownAtStart, // "通讯错误，暂时不能上装事件记录"
        LinkDownBetween, // "通讯错误，上装事件记录过程中出错"
    };
    using Listener = std::function<void(Notice)>;

    explicit EventUpload(CompanelState& state);

    // "上装记录": starts over at batch 0 with a fresh heading and queues the first batch.
    void Start();
    // Another relay was selected: the text read from the one before goes, and an upload on its
    // way takes no more pages. True when an upload was on its way.
    bool Clear();
    // A function-17 answer, on the management thread. Returns the batch counter after the
    // page, or -1 when the page was not taken: too short (the upload ends there) or not asked
    // for by a running upload.
    int OnEventPage(const std::uint8_t* bytes, std::size_t length);

    QString Text() const;
    int BatchCounter() const;
    bool Uploading() const;

    // Called with the lock held, from whichever thread caused the notice; it must only post.
    // Setting an empty listener detaches the window (before it goes away).
    void SetListener(Listener listener);

    static QString LinkDownAtStartText();
    static QString LinkDownBetweenText();

private:
    void Notify(Notice notice);

    CompanelState& state_;
    mutable std::mutex mutex_;
    QString text_;
    int batchCounter_ = 0;
    bool uploading_ = false;
    Listener listener_;
};

} // namespace companel
