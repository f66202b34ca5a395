#pragma once
// The communication monitor's log: one time-stamped line per server event or frame, newest
// first in the list, oldest first in the saved text. The window that shows it only reads this
// model, so the log can be checked headless.
//
// A session can run for days and a relay in a burst produces hundreds of megabytes an hour, so
// memory holds only the newest lines (what the window shows). The whole session goes
// to a file of its own in 报文存档 as it runs, written in batches: a line costs an append to a
// buffer, never a wait on the disk.

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QFile;
class QTimer;

namespace lanpanel {

class MonitorLog : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // Memory keeps the newest lines up to both bounds. 20 000 lines are hours of a relay at its
    // normal rate (a GI every few seconds and its spontaneous frames, about 75 bytes a line),
    // more than anyone scrolls back through in the window. A line of a large frame can be tens
    // of kilobytes, so the text is bounded too: 4 MB, the 20 000 lines of a quiet relay or a
    // few thousand lines of a burst. 64 relays of a station stay within about 300 MB at the very
    // worst and near 100 MB as they normally run. Older lines are in the session file.
    static constexpr int kTailLines = 20000;
    static constexpr qsizetype kTailBytes = 4 * 1024 * 1024;
    // Pending bytes that make the session file be written at once rather than at the next tick.
    static constexpr qsizetype kFlushBytes = 64 * 1024;
    // How long written lines may wait for the disk.
    static constexpr int kFlushMs = 500;

    explicit MonitorLog(QObject* parent = nullptr, int tailLines = kTailLines,
                        qsizetype tailBytes = kTailBytes);
    ~MonitorLog() override;

    // Local time source for the line stamps and the proposed file name.
    void SetClock(Clock clock);

    // Adds "HH:MM:SS text" unless paused, as a line of the service itself.
    void Log(const QString& text) { Log(text, -1); }
    // The same for a line of relay `relay` (its row in the station; -1: the service itself).
    // With more than one relay tagged, the text starts with the relay's tag: "[127.0.0.2] ".
    void Log(const QString& text, int relay);
    // The tag of each relay, by row. One relay (or none) leaves every line as it was.
    void SetRelayTags(const QStringList& tags);
    // Row `relay` of the station is gone: its lines in memory belong to no relay any more and
    // the rows after it move up by one.
    void RelayRemoved(int relay);

    bool Paused() const { return paused_; }
    void SetPaused(bool paused) { paused_ = paused; }
    // What a double-click on the list does.
    void TogglePaused() { paused_ = !paused_; }

    // Lines in memory (within the tail bounds); LinesLogged counts every line of the session.
    int LineCount() const { return static_cast<int>(lines_.size()); }
    std::uint64_t LinesLogged() const { return logged_; }
    // Row 0 is the newest line.
    QString Line(int row) const;
    // The relay of line `row`: -1 for the service's own lines (and rows out of range), -2 for
    // a relay removed since.
    int LineRelay(int row) const;
    // Characters of the longest line so far; kept as lines arrive so a window never measures
    // the whole list again.
    int WidestLine() const { return widest_; }

    // The lines in memory oldest first, each followed by CRLF, as GBK bytes.
    QByteArray LogText() const;
    // Size of LogText() without building it.
    qsizetype TextBytes() const { return textSize_; }
    // Memory the log holds: its text blocks as reserved and the line index.
    qsizetype MemoryBytes() const;

    // Starts writing every line from now on to a new file in `folder` named after the start
    // time (never an existing file). False, with WriteFailed, when it cannot be created.
    bool StartSessionFile(const QString& folder);
    // The same to a path of the caller's choosing (replaced when it exists).
    bool StartSessionFileAt(const QString& path);
    // "网口面板记录(YYYY.MM.DD HH.MM.SS).txt": apart from the names 保存 proposes, so a save
    // never replaces the file of a running session.
    static QString SessionFileName(const QDateTime& start);
    // The file of this session, empty when none is written (not started, or it failed).
    QString SessionPath() const;
    // Hands the pending lines to the file now (also done on a timer and at destruction).
    void Flush();

    // "网口面板(YYYY.MM.DD HH.MM).txt"
    static QString ProposedFileName(const QDateTime& when);
    QString ProposedFileName() const;
    // AppDir + "\报文存档": where the save dialog starts.
    static QString SaveFolder();

    // Writes the log text to `path` (emptying an existing file): the whole session when its file
    // is being written, otherwise the lines in memory. The path is remembered as the saved path
    // even when writing fails, so 查看... opens what the user chose.
    bool Save(const QString& path, QString* error = nullptr);
    QString SavedPath() const { return savedPath_; }

    // "收 (007)：07 81 09 05 FE 00 04 " for a read, "发 …" for a send.
    static QString FrameText(bool received, const std::uint8_t* data, int count);

signals:
    // After the line is stored (and, at the bound, the oldest one dropped).
    void LineAdded(const QString& line);
    // The session file could not be created or written; said once per session, from the event
    // loop. The lines stay
    // in memory up to the bound and 保存 still writes them.
    void WriteFailed(const QString& message);

private:
    void DropOldest();
    bool OpenSession(std::unique_ptr<QFile> file, QIODevice::OpenMode mode);
    void SessionFailed(const QString& why);

    Clock clock_;
    bool paused_ = false;
    // The text lives in fixed-size blocks, so a long log never has to be copied to grow.
    struct LineRef {
        std::uint32_t block;
        std::uint32_t offset;
        std::uint32_t length; // without the CRLF
        std::int32_t relay;
    };
    int tailLines_;
    qsizetype tailBytes_;
    std::deque<QByteArray> blocks_;
    std::uint32_t firstBlock_ = 0; // the number of blocks_.front() in the session
    std::deque<LineRef> lines_;    // oldest first
    qsizetype textSize_ = 0;
    std::uint64_t logged_ = 0;
    int widest_ = 0;
    QString savedPath_;
    QStringList tags_;
    // The session file and what has not reached it yet.
    std::unique_ptr<QFile> session_;
    QByteArray pending_;
    QTimer* flushTimer_;
    bool failureSaid_ = false;
};

} // namespace lanpanel
