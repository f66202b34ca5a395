/*
 * Keeps the monitor's lines as GBK bytes appended to 64 KB blocks, with a LineRef index (absolute
 * block number, offset, length without CRLF, relay) so any row is read back without copying the
 * whole text. Log trims the oldest lines to both tail bounds and drops the blocks no kept line
 * points into. While a session file is open, each line is also appended to pending_, which Flush
 * writes at 64 KB, on the single-shot timer, before another session opens, before a save and at
 * destruction. A failure to create or write closes the session and reports once through the event
 * loop.
 */
#include "monitor_log.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

namespace lanpanel {

namespace {
// A line longer than this still fits: it gets a block of its own, reserved to its size.
constexpr qsizetype kBlockSize = 64 * 1024;
}

MonitorLog::MonitorLog(QObject* parent, int tailLines, qsizetype tailBytes)
    : QObject(parent), clock_([] { return QDateTime::currentDateTime(); }),
      tailLines_(std::max(1, tailLines)), tailBytes_(tailBytes), flushTimer_(new QTimer(this)) {
    // Single-shot and started only when idle, so the first pending line waits at most kFlushMs
    // however many lines follow it.
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(kFlushMs);
    connect(flushTimer_, &QTimer::timeout, this, &MonitorLog::Flush);
}

MonitorLog::~MonitorLog() {
    // The body runs before QObject deletes the child timer, so Flush can still stop it.
    Flush();
}

void MonitorLog::SetClock(Clock clock) {
    clock_ = std::move(clock);
}

void MonitorLog::SetRelayTags(const QStringList& tags) {
    tags_ = tags;
}

// Example: removing row 1 when rows 0, 1 and 2 logged turns row 1's lines into -2 and row 2's into
// 1; rows 0 and -1 stay.
void MonitorLog::RelayRemoved(int relay) {
    for (LineRef& ref : lines_) {
        if (ref.relay == relay)
            ref.relay = -2;
        else if (ref.relay > relay)
            --ref.relay;
    }
}

void MonitorLog::Log(const QString& text, int relay) {
    if (paused_)
        return;
    QString line = clock_().toString(QStringLiteral("HH:mm:ss "));
    // Lines of the service (-1) or of a removed relay (-2) are never tagged, and neither is any
    // line while fewer than two tags are set.
    if (tags_.size() > 1 && relay >= 0 && relay < tags_.size())
        line += QLatin1Char('[') + tags_[relay] + QStringLiteral("] ");
    line += text;
    const QByteArray bytes = support::ToGbk(line) + "\r\n";
    // A new block starts when this line would push the last one past 64 KB: 65 000 bytes held plus
    // a 600-byte line opens a fresh block.
    if (blocks_.empty() || blocks_.back().size() + bytes.size() > kBlockSize) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max<qsizetype>(kBlockSize, bytes.size()));
    }
    QByteArray& block = blocks_.back();
    // The block number is absolute (firstBlock_ plus position), so dropping front blocks leaves
    // the refs valid; the length leaves out the 2 bytes of CRLF.
    lines_.push_back({firstBlock_ + static_cast<std::uint32_t>(blocks_.size() - 1),
                      static_cast<std::uint32_t>(block.size()),
                      static_cast<std::uint32_t>(bytes.size() - 2), relay});
    block += bytes;
    textSize_ += bytes.size();
    ++logged_;
    // The newest line stays whatever its size: the window always shows the last event.
    while (lines_.size() > 1 &&
           (lines_.size() > static_cast<std::size_t>(tailLines_) || textSize_ > tailBytes_))
        DropOldest();
    // Measured in characters of the stamped, tagged line, not in GBK bytes.
    if (line.size() > widest_)
        widest_ = static_cast<int>(line.size());
    if (session_) {
        pending_ += bytes;
        if (pending_.size() >= kFlushBytes)
            Flush();
        else if (!flushTimer_->isActive())
            flushTimer_->start();
    }
    // Emitted even while no session is written; paused logs return before this point.
    emit LineAdded(line);
}

void MonitorLog::DropOldest() {
    // The +2 is the CRLF left out of length; callers keep at least one line after this pop.
    textSize_ -= lines_.front().length + 2;
    lines_.pop_front();
    // A block goes once no kept line points into it; the newest block always holds a line.
    while (lines_.front().block != firstBlock_) {
        blocks_.pop_front();
        ++firstBlock_;
    }
}

QString MonitorLog::Line(int row) const {
    if (row < 0 || row >= LineCount())
        return {};
    // Rows count back from the newest: row 0 is the last LineRef, and block minus firstBlock_ is
    // its place in blocks_.
    const LineRef& ref = lines_[lines_.size() - 1 - static_cast<std::size_t>(row)];
    return support::FromGbk(blocks_[ref.block - firstBlock_].mid(ref.offset, ref.length));
}

int MonitorLog::LineRelay(int row) const {
    if (row < 0 || row >= LineCount())
        return -1;
    return lines_[lines_.size() - 1 - static_cast<std::size_t>(row)].relay;
}

QByteArray MonitorLog::LogText() const {
    QByteArray text;
    if (lines_.empty())
        return text;
    text.reserve(textSize_);
    // The first block may still hold the text of dropped lines before the oldest kept one.
    text += QByteArrayView(blocks_.front()).sliced(lines_.front().offset);
    for (std::size_t i = 1; i < blocks_.size(); ++i)
        text += blocks_[i];
    return text;
}

qsizetype MonitorLog::MemoryBytes() const {
    // Counts reserved capacity, which for a 64 KB block exceeds its bytes in use.
    qsizetype bytes = static_cast<qsizetype>(blocks_.size() * sizeof(QByteArray));
    for (const QByteArray& block : blocks_)
        bytes += block.capacity();
    return bytes + static_cast<qsizetype>(lines_.size() * sizeof(LineRef)) + pending_.capacity();
}

QString MonitorLog::SessionFileName(const QDateTime& start) {
    return start.toString(QStringLiteral("'网口面板记录('yyyy.MM.dd HH.mm.ss').txt'"));
}

bool MonitorLog::OpenSession(std::unique_ptr<QFile> file, QIODevice::OpenMode mode) {
    // The old session's pending lines are written first, and failureSaid_ is cleared so the new
    // session may report its own failure once.
    Flush();
    session_.reset();
    failureSaid_ = false;
    if (!file->open(mode))
        return false;
    session_ = std::move(file);
    return true;
}

bool MonitorLog::StartSessionFile(const QString& folder) {
    support::EnsureFolder(folder);
    // The ".txt" is cut so a number can be added: base.txt, then base-2.txt up to base-100.txt.
    const QString base = QDir(folder).filePath(SessionFileName(clock_()).chopped(4));
    // Two runs started within the same second get files of their own.
    for (int n = 1; n <= 100; ++n) {
        auto file = std::make_unique<QFile>(n == 1 ? base + QStringLiteral(".txt")
                                                   : base + QStringLiteral("-%1.txt").arg(n));
        const QString name = file->fileName();
        if (OpenSession(std::move(file), QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        // NewOnly fails on an existing file; a failure with no file there has another cause, so
        // further names are not tried.
        if (!QFileInfo::exists(name)) {
            SessionFailed(QStringLiteral("无法创建 %1").arg(name));
            return false;
        }
    }
    SessionFailed(QStringLiteral("无法在 %1 中创建新的记录文件").arg(folder));
    return false;
}

bool MonitorLog::StartSessionFileAt(const QString& path) {
    if (OpenSession(std::make_unique<QFile>(path), QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    SessionFailed(QStringLiteral("无法创建 %1").arg(path));
    return false;
}

QString MonitorLog::SessionPath() const {
    return session_ ? session_->fileName() : QString();
}

void MonitorLog::Flush() {
    flushTimer_->stop();
    if (!session_ || pending_.isEmpty())
        return;
    // Both the whole write and the flush must succeed; on failure SessionFailed empties pending_.
    const bool written = session_->write(pending_) == pending_.size() && session_->flush();
    if (!written) {
        SessionFailed(
            QStringLiteral("写入 %1 失败：%2").arg(session_->fileName(), session_->errorString()));
        return;
    }
    pending_.clear();
}

void MonitorLog::SessionFailed(const QString& why) {
    // The file stops here: later lines would only leave a gap in the middle of it. What was not
    // written is still in memory (a batch is far smaller than the tail) and 保存 writes it.
    const bool opened = session_ != nullptr;
    // Lines logged minus lines still pending, each ending in one newline: 1 000 logged with 40
    // pending gives 960. Lines logged before the session opened are counted too, hence "at most".
    const std::uint64_t inFile =
        logged_ - static_cast<std::uint64_t>(std::count(pending_.cbegin(), pending_.cend(), '\n'));
    session_.reset();
    pending_.clear();
    // Gives back the buffer's memory, since no session remains to fill it.
    pending_.squeeze();
    if (failureSaid_)
        return;
    failureSaid_ = true;
    const QString kept =
        QStringLiteral("只保留在通讯管理窗口中（最近的 %1 行以内），请及时用“保存...”另存。")
            .arg(tailLines_);
    const QString message =
        opened ? QStringLiteral("通讯记录文件%1。\n文件中至多有本次的前 %2 行；此后的报文")
                         .arg(why)
                         .arg(inFile) +
                     kept
               : QStringLiteral("通讯记录文件%1。\n本次的报文").arg(why) + kept;
    // Said from the event loop: the failure is found inside Log, called while the server
    // handles a read, and whoever shows the message may open a dialog.
    QMetaObject::invokeMethod(
        this, [this, message] { emit WriteFailed(message); }, Qt::QueuedConnection);
}

QString MonitorLog::ProposedFileName(const QDateTime& when) {
    return when.toString(QStringLiteral("'网口面板('yyyy.MM.dd HH.mm').txt'"));
}

QString MonitorLog::ProposedFileName() const {
    return ProposedFileName(clock_());
}

QString MonitorLog::SaveFolder() {
    return support::AppPath(QStringLiteral("\\报文存档"));
}

bool MonitorLog::Save(const QString& path, QString* error) {
    // Set first, so it holds even when an early return reports a failure.
    savedPath_ = path;
    // Brings the session file up to date before it is copied or compared.
    Flush();
    auto fail = [error](const QFile& file) {
        if (error)
            *error = file.errorString();
        return false;
    };
    if (session_) {
        // Saving onto the session file itself: it already holds everything.
        if (QFileInfo(path).canonicalFilePath() == QFileInfo(*session_).canonicalFilePath())
            return true;
        QFile source(session_->fileName());
        QFile file(path);
        if (!source.open(QIODevice::ReadOnly))
            return fail(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(file);
        // In pieces: the session may be far larger than memory should hold at once.
        while (!source.atEnd()) {
            const QByteArray piece = source.read(1 << 20);
            if (piece.isEmpty() && source.error() != QFileDevice::NoError)
                return fail(source);
            if (file.write(piece) != piece.size())
                return fail(file);
        }
        return true;
    }
    QFile file(path);
    // Without a session only the lines still in memory are written.
    const QByteArray text = LogText();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return fail(file);
    return true;
}

QString MonitorLog::FrameText(bool received, const std::uint8_t* data, int count) {
    QString text = received ? QStringLiteral("收") : QStringLiteral("发");
    // The count is padded to three digits: 7 gives "007", 1234 stays "1234".
    text += QStringLiteral(" (%1)：").arg(count, 3, 10, QLatin1Char('0'));
    static const char digits[] = "0123456789ABCDEF";
    text.reserve(text.size() + 3 * count);
    for (int i = 0; i < count; ++i) {
        // High nibble, then low nibble, then a blank: 0xFE gives "FE ".
        text += QLatin1Char(digits[data[i] >> 4]);
        text += QLatin1Char(digits[data[i] & 0x0F]);
        text += QLatin1Char(' ');
    }
    return text;
}

} // namespace lanpanel
