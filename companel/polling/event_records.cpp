/*
 * Turns the relay's event log into text and drives its upload. FormatEventRecord decodes one
 * 8-byte record into a numbered line. EventUpload::Start resets the text to the heading and queues
 * batch 0. Each page passed to OnEventPage appends 25 lines and queues the next batch until the
 * last. Text, counter and running flag share one mutex with the readers Text, BatchCounter and
 * Uploading, and every change is announced through the listener while that lock is held.
 * SaveEventText writes the finished text as GBK through a save file.
 */
#include "companel/polling/event_records.h"

#include "common/support/gbk.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

namespace companel {
namespace {

// Codes 1..55; index 0 and everything past the table have no text.
const char* const kEventTexts[] = {
    "",
    "上电",
    "信号复归",
    "遥控操作",
    "定值修改成功",
    "定值修改失败",
    "参数修改成功",
    "参数修改失败",
    "轻瓦斯保护告警",
    "轻瓦斯保护跳闸",
    "重瓦斯保护告警",
    "重瓦斯保护跳闸",
    "油温高保护告警",
    "油温高保护跳闸",
    "油温超高告警",
    "油温超高跳闸",
    "油位低告警",
    "油位低跳闸",
    "压力异常告警",
    "压力异常跳闸",
    "过流I段告警",
    "过流I段跳闸",
    "过流II段告警",
    "过流II段跳闸",
    "过流III段保护告警",
    "过流III段保护跳闸",
    "接地保护告警",
    "接地保护跳闸",
    "过压保护告警",
    "过压保护跳闸",
    "欠压保护告警",
    "欠压保护跳闸",
    "2#过流I段告警",
    "2#过流I段跳闸",
    "2#过流II段告警",
    "2#过流II段跳闸",
    "2#过流III段保护告警",
    "2#过流III段保护跳闸",
    "2#接地保护告警",
    "2#接地保护跳闸",
    "2#过压保护告警",
    "2#过压保护跳闸",
    "2#欠压保护告警",
    "2#欠压保护跳闸",
    "3#过流I段告警",
    "3#过流I段跳闸",
    "3#过流II段告警",
    "3#过流II段跳闸",
    "3#过流III段保护告警",
    "3#过流III段保护跳闸",
    "3#接地保护告警",
    "3#接地保护跳闸",
    "3#过压保护告警",
    "3#过压保护跳闸",
    "3#欠压保护告警",
    "3#欠压保护跳闸",
};
// The table holds the empty entry 0 plus codes 1..55; the assertion keeps it in step with
// EventText's bound.
constexpr std::size_t kEventTextCount = sizeof kEventTexts / sizeof kEventTexts[0];
static_assert(kEventTextCount == 56);

// Pads to at least two digits, so 7 gives "07". A value of 100 or more keeps all its digits.
QString Two(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

// Code 0 hits the empty first entry, and 56..255 fail the bound, so both give an empty text.
QString EventText(std::uint8_t code) {
    return code < kEventTextCount ? QString::fromUtf8(kEventTexts[code]) : QString();
}

// Record layout: code, milliseconds as a little-endian pair, minute, hour, day, month, year after
// 2000. Bytes 0x10 0x27 give 10000 ms, shown as seconds 10 and fraction 000; n = 7 is numbered
// "007、".
QString FormatEventRecord(int n, const std::uint8_t* r) {
    const int code = r[0];
    const int millis = r[1] | (r[2] << 8);
    const int minute = r[3];
    const int hour = r[4];
    const int day = r[5];
    const int month = r[6];
    const int year = r[7];
    const QString number = QStringLiteral("%1、").arg(n, 3, 10, QLatin1Char('0'));
    // The relay writes hour 24 and minute 60 at the turn of a day or an hour.
    const bool valid = minute <= 60 && hour <= 24 && day >= 1 && day <= 31 && month >= 1 &&
                       month <= 12 && year != 0;
    // A record that fails the check keeps its number, so numbering runs on unbroken through empty
    // slots.
    if (!valid)
        return number + QStringLiteral("无记录");
    return number + QStringLiteral("%1-%2-%3 %4:%5:%6.%7，%8。")
                        .arg(2000 + year, 4, 10, QLatin1Char('0'))
                        .arg(Two(month), Two(day), Two(hour), Two(minute), Two(millis / 1000))
                        .arg(millis % 1000, 3, 10, QLatin1Char('0'))
                        .arg(EventText(static_cast<std::uint8_t>(code)));
}

QString EventHeading() {
    return QStringLiteral("------------------------\r\n       事件记录\r\n"
                          "------------------------\r\n");
}

// The year is reduced to two digits, and hour and minute are joined by a dot rather than a colon.
QString ProposedEventFileName(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    return QStringLiteral("(事件记录%1-%2-%3 %4.%5).txt")
        .arg(Two(d.year() - 2000), Two(d.month()), Two(d.day()), Two(t.hour()), Two(t.minute()));
}

// First every CR LF becomes LF, then any lone CR becomes LF, and only then every LF becomes CR LF.
// "a\r\nb\rc" ends as "a\r\nb\r\nc", with no CR doubled.
QString SaveEventText(const QString& path, const QString& text) {
    QString crlf = text;
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = support::ToGbk(crlf);
    // A short write or a failed commit both return the file's error text; an empty string means
    // success.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return QString();
}

EventUpload::EventUpload(CompanelState& state) : state_(state) {}

QString EventUpload::LinkDownAtStartText() {
    return QStringLiteral("通讯错误，暂时不能上装事件记录");
}

QString EventUpload::LinkDownBetweenText() {
    return QStringLiteral("通讯错误，上装事件记录过程中出错");
}

void EventUpload::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With the link down the request is queued all the same: the relay may be back by then.
    if (state_.LinkOk.load() == 0)
        Notify(Notice::LinkDownAtStart);
    // The counter is reset before the first batch is queued, so the first page is numbered from
    // record 1 and earlier text is dropped for the fresh heading.
    batchCounter_ = 0;
    uploading_ = true;
    state_.CommandSlot.Fill(BuildEventBatch(state_.SlaveAddress.load(), 0));
    text_ = EventHeading();
    Notify(Notice::TextChanged);
}

bool EventUpload::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is read before being cleared, so the caller learns whether pages were still
    // expected. Pages arriving later are refused by OnEventPage.
    const bool stopped = uploading_;
    batchCounter_ = 0;
    uploading_ = false;
    text_.clear();
    Notify(Notice::TextChanged);
    return stopped;
}

int EventUpload::OnEventPage(const std::uint8_t* bytes, std::size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A short answer ends the upload; a page nobody asked for (no upload running, or one
    // after the last batch) is not numbered into the text.
    if (!uploading_ || length < kEventPageMinLength) {
        uploading_ = false;
        return -1;
    }
    // Numbering follows the batch: after two pages the counter is 2, so this page's records are
    // numbered 51..75. They are read from offset 3, after address, function and byte count, and
    // the length check above guarantees all 25 are present.
    const int first = batchCounter_ * kEventsPerBatch;
    for (std::size_t k = 0; k < kEventsPerBatch; ++k) {
        text_ +=
            FormatEventRecord(first + static_cast<int>(k) + 1, bytes + 3 + kEventRecordSize * k);
        text_ += QStringLiteral("\r\n");
    }
    ++batchCounter_;
    // The next batch is queued even with the link down; the notice only warns. Once the counter
    // reaches the last batch, the upload stops taking pages.
    if (batchCounter_ < static_cast<int>(kEventBatches)) {
        if (state_.LinkOk.load() == 0)
            Notify(Notice::LinkDownBetween);
        state_.CommandSlot.Fill(
            BuildEventBatch(state_.SlaveAddress.load(), static_cast<std::uint16_t>(batchCounter_)));
    } else {
        uploading_ = false;
    }
    Notify(Notice::TextChanged);
    return batchCounter_;
}

QString EventUpload::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Builds a new string from the characters instead of handing out text_ itself.
    return QString(text_.constData(), text_.size());
}

int EventUpload::BatchCounter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return batchCounter_;
}

bool EventUpload::Uploading() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uploading_;
}

void EventUpload::SetListener(Listener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

// Takes no lock of its own: every caller already holds mutex_. A listener that called back into
// this object would block on that same non-recursive mutex.
void EventUpload::Notify(Notice notice) {
    if (listener_)
        listener_(notice);
}

} // namespace companel
