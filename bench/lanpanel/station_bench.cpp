// The station bench: lanpanel's core with a station of N relays against N simulated relays on
// loopback (127.0.0.2, 127.0.0.3, ...), each polled by its engine (a general interrogation every
// 10 s) and sending on its own what a bay unit sends, plus a flood: one relay writes signal
// changes as fast as its socket takes them. It prints, for one relay, 64 relays and the flood,
// side by side with the budgets:
//   - frames lost where they arrived whole: per relay, frames the relay wrote against frames
//     its engine took (must be 0);
//   - CPU of the window thread (the thread that runs the event loop), as % of one core, and of
//     the whole lanpanel process; the relays run in a process of their own;
//   - RSS at the end of the run and its peak;
//   - the time from a relay's frame to its cell on screen (p50, p99, max): each frame is
//     stamped when the relay writes it, and is "on screen" when what it changed is shown;
//   - whether the other relays' interrogations kept their period during the flood.
//
// Rates: a relay sends its measurements every 2 s (cyclic measurands of a bay unit come every
// second or few) and a signal change every 5 s (far busier than a station in normal service,
// where signals change a few times an hour: the margin covers a disturbance that touches many
// bays at once); the times are spread over the relays as real bays are not in step.
//
// Build and run in Release for figures that mean anything:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release --target lanpanel_station_bench
//   build/release/bin/lanpanel_station_bench [--seconds 60] [--flood-seconds 30]
// Each case runs in a fresh process (its RSS peak is its own) after its relays have all been
// identified and interrogated once (the engine asks for identification, the clock and then the
// interrogation on its 10-second poll, so that takes about 30 s); --case one|many|flood runs
// one case alone and prints its figures as one ROW line. STATION_BENCH_ROWS=1 also prints what
// each relay wrote and its engine took. The window is the real main dialog under the offscreen
// platform, the signals page of the first relay shown, the station list beside it when the
// station has more than one relay.

#include "common/support/appdir.h"
#include "lanpanel/engine/lan_core.h"
#include "lanpanel/ui/main_dialog.h"
#include "lanpanel/ui/prompter.h"
#include "lanpanel/ui/report_list.h"
#include "lanpanel/ui/station_list.h"
#include "lanpanel/ui/value_pages.h"
#include "station_load.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace lanpanel;
using stationbench::Board;
using stationbench::FrameKind;
using stationbench::NowNs;

namespace {

constexpr int kSignalMs = 5000; // per relay, see the rates above
constexpr int kMeasureMs = 2000;
constexpr int kPollMs = 10000;      // the engine's interrogation period
constexpr int kGiSlackMs = 1000;    // an interrogation later than its period by more is late
constexpr double kCpuBudget = 25.0; // % of one core, 64 relays at real rates
constexpr double kRssBudgetMb = 250.0;
constexpr double kScreenBudgetMs = 200.0; // 99th percentile

struct CaseOptions {
    QString name;
    int relays = 1;
    int seconds = 60;
    bool flood = false;
};

// Runs the event loop as lanpanel's window does: asleep until something happens.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::int64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// How long this thread has waited, runnable, for a CPU the machine gave to others: on a busy
// machine that delay lands in every latency measured here.
std::int64_t ThreadRunQueueNs() {
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong();
}

std::int64_t ProcessCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long StatusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key(field);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
    std::size_t n = 0;
};

Percentiles Summarise(std::vector<double> v) {
    Percentiles p;
    p.n = v.size();
    if (v.empty())
        return p;
    std::sort(v.begin(), v.end());
    const auto at = [&v](double q) {
        const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
        return v[std::min(v.size() - 1, i == 0 ? 0 : i - 1)];
    };
    p.p50 = at(0.50);
    p.p99 = at(0.99);
    p.max = v.back();
    return p;
}

// The window's paints: after a widget has painted, `painted` hears which.
class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    std::function<void(QObject*)> painted;
    bool notify(QObject* receiver, QEvent* event) override {
        const bool paint = event->type() == QEvent::Paint;
        const bool done = QApplication::notify(receiver, event);
        if (paint && painted)
            painted(receiver);
        return done;
    }
};

class SilentPrompter : public ui::Prompter {
public:
    void Inform(QWidget*, const QString& text, const QString&, MessageIcon) override {
        std::fprintf(stderr, "station bench: message: %s\n", text.toLocal8Bit().constData());
    }
    bool AskOkCancel(QWidget*, const QString&, const QString&) override { return false; }
};

// lanpanel's side of one relay: which of its frames the engine has taken and what became of
// them. A signal change is on screen once the window has applied it to what it shows and then
// painted that: the shown relay's signals page, and the relay's row of the station list (the
// list repaints rows it cannot show as well: a row scrolled out of sight is not counted).
struct Probe {
    int index = 0;
    ProtocolEngine* engine = nullptr;
    stationbench::RelaySlot* slot = nullptr;
    std::uint64_t lastTaken = 0;
    std::vector<std::int64_t> interrogations; // when each answer was taken
    // Stamps of signal changes taken, on their way to the shown page (shown relay only) and
    // to the relay's row of the station list.
    std::vector<std::int64_t> toApply;
    std::vector<std::int64_t> toPaint;
    std::vector<std::int64_t> toRow;
    std::vector<std::int64_t> toPaintRow;
};

class CaseRun {
public:
    CaseRun(const CaseOptions& options, Board* board) : options_(options), board_(board) {}

    int Run(BenchApp& app);

private:
    void Taken(Probe& p);
    void Painted(QObject* widget);
    void RowShown(Probe& p);
    bool AllInterrogated() const;

    CaseOptions options_;
    Board* board_;
    std::vector<Probe> probes_;
    QWidget* pageCells_ = nullptr; // the shown page's table, where the shown relay's changes go
    QTableView* rows_ = nullptr;   // the station list, when it is shown
    bool measuring_ = false;
    std::vector<double> takenMs_;  // frame written -> taken by its engine (flood excepted)
    std::vector<double> screenMs_; // signal change written -> painted on the shown page
    std::vector<double> rowMs_;    // signal change written -> its station list row painted
    long rowsOutOfSight_ = 0;
    int shown_ = 0;
    std::vector<double> giMs_; // interrogation answer written -> taken (others than the flood)
    long unstamped_ = 0;
    long notes_ = 0; // monitor lines for bytes that made no frame
    long long droppedBytes_ = 0;
};

void CaseRun::Taken(Probe& p) {
    const std::uint64_t n = p.engine->FramesTaken();
    if (n == p.lastTaken) // a nested frame of the same read
        return;
    p.lastTaken = n;
    FrameKind kind{};
    std::int64_t sent = 0;
    if (!stationbench::ReadStamp(*p.slot, n - 1, &kind, &sent)) {
        if (p.index != board_->floodRelay) // a flood outruns its ring of stamps
            ++unstamped_;
        return;
    }
    const std::int64_t now = NowNs();
    if (kind == FrameKind::Interrogation)
        p.interrogations.push_back(now);
    if (!measuring_ || kind == FrameKind::Flood)
        return;
    takenMs_.push_back(static_cast<double>(now - sent) / 1e6);
    if (kind == FrameKind::Interrogation && p.index != board_->floodRelay)
        giMs_.push_back(static_cast<double>(now - sent) / 1e6);
    if (kind == FrameKind::Signal) {
        if (p.index == shown_)
            p.toApply.push_back(sent);
        p.toRow.push_back(sent);
    }
}

// The core has told the station list that the row changed (the list's model hears it first).
void CaseRun::RowShown(Probe& p) {
    if (rows_ && rows_->isVisible())
        p.toPaintRow.insert(p.toPaintRow.end(), p.toRow.begin(), p.toRow.end());
    p.toRow.clear();
}

void CaseRun::Painted(QObject* widget) {
    const std::int64_t now = NowNs();
    const auto since = [now](std::int64_t sent) { return static_cast<double>(now - sent) / 1e6; };
    if (widget == pageCells_) {
        for (Probe& p : probes_) {
            for (std::int64_t sent : p.toPaint)
                screenMs_.push_back(since(sent));
            p.toPaint.clear();
        }
    } else if (rows_ && widget == rows_->viewport()) {
        const int height = rows_->viewport()->height();
        for (Probe& p : probes_) {
            const int y = rows_->rowViewportPosition(p.index);
            const bool inSight = y + rows_->rowHeight(p.index) > 0 && y < height;
            for (std::int64_t sent : p.toPaintRow) {
                if (inSight)
                    rowMs_.push_back(since(sent));
                else
                    ++rowsOutOfSight_;
            }
            p.toPaintRow.clear();
        }
    }
}

bool CaseRun::AllInterrogated() const {
    for (const Probe& p : probes_)
        if (p.interrogations.empty())
            return false;
    return true;
}

int CaseRun::Run(BenchApp& app) {
    LinkPorts ports;
    ports.TcpPort = 0; // a port of its own: a running lanpanel keeps 1048
    ports.UdpPort = 0;
    ports.LoopbackOnly = true;
    QTemporaryDir appDir; // INI and the monitor's session file, gone after the run
    support::SetAppDir(appDir.path());
    LanCore core(ports, Timing{});
    core.KeepSessionLog(true); // as the program does
    SilentPrompter prompter;
    ui::MainDialogOptions look;
    look.splash = false;
    look.templateFolder = QStringLiteral(RELAY_SOURCE_DIR "/resources/lanpanel/模板文件");
    ui::MainDialog dialog(core, prompter, nullptr, look);
    dialog.Initialise();
    QObject::connect(&core, &LanCore::DeviceLost,
                     [] { std::fprintf(stderr, "station bench: a relay was lost\n"); });
    // The station list as the line-up of relays calls: 127.0.0.2 station 1, 127.0.0.3
    // station 2, ...
    for (int i = 1; i < options_.relays; ++i)
        if (core.AddRelay({{127, 0, 0, static_cast<std::uint8_t>(2 + i)},
                           static_cast<std::uint8_t>(1 + i)}) != i) {
            std::fprintf(stderr, "station bench: relay %d not taken into the list\n", i + 1);
            return 1;
        }
    core.SetStationAddress(QStringLiteral("1"));
    if (!core.StartService({127, 0, 0, 2})) {
        std::fprintf(stderr, "station bench: the server does not listen\n");
        return 1;
    }
    dialog.resize(1366, 740);
    dialog.show();
    dialog.ShowPage(static_cast<int>(Page::Signals));
    pageCells_ = dialog.Signals()->List()->viewport();
    rows_ = dialog.Station()->Table();
    app.painted = [this](QObject* widget) { Painted(widget); };

    probes_.resize(static_cast<std::size_t>(options_.relays));
    for (int i = 0; i < options_.relays; ++i) {
        Probe& p = probes_[static_cast<std::size_t>(i)];
        p.index = i;
        RelayCore& relay = core.Relay(i);
        p.engine = &relay.Engine();
        p.slot = &board_->slot[i];
        QObject::connect(&relay, &RelayCore::RowChanged, &core, [this, &p] { RowShown(p); });
        QObject::connect(p.engine, &ProtocolEngine::Note, &core, [this, &p](const QString& line) {
            static const QRegularExpression bytes(QStringLiteral("(\\d+) 字节"));
            droppedBytes_ += bytes.match(line).captured(1).toLongLong();
            if (++notes_ <= 5)
                std::fprintf(stderr, "station bench: relay %d: %s\n", p.index + 1,
                             line.toLocal8Bit().constData());
        });
        QObject::connect(p.engine, &ProtocolEngine::PageUpdate, &core, [this, &p](Page page) {
            if (page == Page::Measurement)
                Taken(p);
        });
        // Queued after the window's own queued update of the page: when this runs, the page
        // has written the change into its cells.
        QObject::connect(
            p.engine, &ProtocolEngine::PageUpdate, &dialog,
            [&p](Page page) {
                if (page != Page::Signals)
                    return;
                p.toPaint.insert(p.toPaint.end(), p.toApply.begin(), p.toApply.end());
                p.toApply.clear();
            },
            Qt::QueuedConnection);
    }
    board_->port.store(core.Server()->ServerPort());

    // Every relay identified and interrogated once before anything is measured.
    QElapsedTimer clock;
    clock.start();
    while (!AllInterrogated()) {
        if (clock.elapsed() > 6LL * kPollMs) {
            std::fprintf(stderr, "station bench: not every relay answered an interrogation\n");
            return 1;
        }
        RunFor(50);
    }
    const double warmup = static_cast<double>(clock.elapsed()) / 1000.0;

    for (Probe& p : probes_) {
        p.interrogations.clear();
        p.toApply.clear();
        p.toPaint.clear();
        p.toRow.clear();
        p.toPaintRow.clear();
    }
    shown_ = core.ShownIndex();
    measuring_ = true;
    if (options_.flood)
        board_->command.store(stationbench::kFlood);
    const std::int64_t windowStart = NowNs();
    const std::int64_t threadCpu0 = ThreadCpuNs();
    const std::int64_t runQueue0 = ThreadRunQueueNs();
    const std::int64_t processCpu0 = ProcessCpuNs();
    RunFor(options_.seconds * 1000);
    const std::int64_t windowEnd = NowNs();
    const double wall = static_cast<double>(windowEnd - windowStart);
    const double threadCpu = 100.0 * static_cast<double>(ThreadCpuNs() - threadCpu0) / wall;
    const double runQueue = 100.0 * static_cast<double>(ThreadRunQueueNs() - runQueue0) / wall;
    const double processCpu = 100.0 * static_cast<double>(ProcessCpuNs() - processCpu0) / wall;
    const long rssKb = StatusKb("VmRSS:");
    const long shmemKb = StatusKb("RssShmem:");
    measuring_ = false;

    // The relays stop sending of their own; what they wrote still arrives.
    board_->command.store(stationbench::kQuiet);
    const auto sentOf = [this](const Probe& p) {
        return static_cast<long long>(board_->slot[p.index].framesSent.load());
    };
    // Until every frame written is taken, or nothing more is taken for 2 s: what is missing
    // then is lost. A backlog lanpanel is still working off after 30 s is not counted as lost
    // (it is shown apart): the frames are on their way, late.
    QElapsedTimer still, settle;
    still.start();
    settle.start();
    std::uint64_t takenBefore = 0;
    for (bool behind = true; behind && still.elapsed() < 2000 && settle.elapsed() < 30000;) {
        RunFor(50);
        behind = false;
        std::uint64_t taken = 0;
        for (const Probe& p : probes_) {
            behind = behind || static_cast<long long>(p.engine->FramesTaken()) < sentOf(p);
            taken += p.engine->FramesTaken();
        }
        if (taken != takenBefore)
            still.restart();
        takenBefore = taken;
    }
    if (qEnvironmentVariableIsSet("STATION_BENCH_ROWS"))
        for (const Probe& p : probes_)
            std::fprintf(stderr, "row %d: %s connected %s held %d taken %llu sent %lld\n", p.index,
                         core.Relay(p.index).AddressText().toLatin1().constData(),
                         core.Relay(p.index).ConnectedAddressText().toLatin1().constData(),
                         p.engine->HeldLength(),
                         static_cast<unsigned long long>(p.engine->FramesTaken()), sentOf(p));
    const bool stillTaking = still.elapsed() < 2000;
    long long sent = 0, lost = 0, flooded = 0, backlog = 0;
    for (const Probe& p : probes_) {
        sent += sentOf(p);
        const long long missing = sentOf(p) - static_cast<long long>(p.engine->FramesTaken());
        if (missing != 0)
            std::fprintf(
                stderr, "station bench: relay %d wrote %lld frames, its engine took %llu\n",
                p.index + 1, sentOf(p), static_cast<unsigned long long>(p.engine->FramesTaken()));
        (stillTaking ? backlog : lost) += missing;
        flooded += static_cast<long long>(board_->slot[p.index].floodSent.load());
    }

    // The interrogations of every relay but the flooding one: the longest wait between two
    // (from the start of the window to the first, from the last to its end).
    double gapMax = 0;
    int late = 0;
    for (const Probe& p : probes_) {
        if (p.index == board_->floodRelay)
            continue;
        std::int64_t previous = windowStart;
        double gap = 0;
        for (std::int64_t t : p.interrogations) {
            if (t > windowEnd) // taken while the relays were settling
                break;
            gap = std::max(gap, static_cast<double>(t - previous) / 1e6);
            previous = t;
        }
        gap = std::max(gap, static_cast<double>(windowEnd - previous) / 1e6);
        gapMax = std::max(gapMax, gap);
        if (gap > kPollMs + kGiSlackMs)
            ++late;
    }

    const Percentiles taken = Summarise(takenMs_);
    const Percentiles screen = Summarise(screenMs_);
    const Percentiles gi = Summarise(giMs_);
    const Percentiles row = Summarise(rowMs_);
    // Figures of no sample are left out: the table shows "-".
    const auto figures = [](const char* name, const Percentiles& p) {
        QString out = QStringLiteral(" %1_n=%2").arg(QLatin1String(name)).arg(p.n);
        if (p.n > 0)
            out += QStringLiteral(" %1_p50=%2 %1_p99=%3 %1_max=%4")
                       .arg(QLatin1String(name))
                       .arg(p.p50, 0, 'f', 2)
                       .arg(p.p99, 0, 'f', 2)
                       .arg(p.max, 0, 'f', 2);
        return out.toLatin1();
    };
    std::printf("ROW name=%s relays=%d seconds=%d warmup=%.1f sent=%lld flooded=%lld lost=%lld "
                "backlog=%lld "
                "notes=%ld dropped_bytes=%lld unstamped=%ld thread_cpu=%.2f process_cpu=%.2f "
                "cpu_wait=%.2f rss_mb=%.1f hwm_mb=%.1f shmem_mb=%.1f%s%s%s row_unseen=%ld%s "
                "gi_gap=%.2f gi_late=%d\n",
                options_.name.toLatin1().constData(), options_.relays, options_.seconds, warmup,
                sent, flooded, lost, backlog, notes_, droppedBytes_, unstamped_, threadCpu,
                processCpu, runQueue, rssKb / 1024.0, StatusKb("VmHWM:") / 1024.0, shmemKb / 1024.0,
                figures("taken", taken).constData(), figures("screen", screen).constData(),
                figures("row", row).constData(), rowsOutOfSight_, figures("gi", gi).constData(),
                gapMax / 1000.0, late);
    std::fflush(stdout);
    return 0;
}

// One case: the relays go to a child process forked before anything of Qt exists.
int RunCase(const CaseOptions& options, int argc, char** argv) {
    Board* board =
        stationbench::MapBoard(options.relays, options.flood ? 1 : -1, kSignalMs, kMeasureMs);
    if (!board) {
        std::perror("station bench: shared board");
        return 1;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("station bench: fork");
        return 1;
    }
    if (child == 0)
        _exit(stationbench::RunRelays(board, argc, argv));
    int rc = 1;
    {
        BenchApp app(argc, argv);
        CaseRun run(options, board);
        rc = run.Run(app);
    }
    board->command.store(stationbench::kExit);
    if (board->port.load() == 0)
        board->port.store(-1); // never listened: the relays give up waiting
    int status = 0;
    waitpid(child, &status, 0);
    return rc;
}

std::map<QString, QString> ParseRow(const QByteArray& out) {
    std::map<QString, QString> row;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.startsWith("ROW "))
            continue;
        for (const QByteArray& field : line.mid(4).split(' ')) {
            const int eq = field.indexOf('=');
            if (eq > 0)
                row[QString::fromLatin1(field.left(eq))] = QString::fromLatin1(field.mid(eq + 1));
        }
    }
    return row;
}

int RunAll(const QStringList& cases, int seconds, int floodSeconds, char* self) {
    std::vector<std::map<QString, QString>> rows;
    for (const QString& name : cases) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const int s = name == QLatin1String("flood") ? floodSeconds : seconds;
        std::fprintf(stderr, "station bench: case %s, %d s after warm-up ...\n",
                     name.toLatin1().constData(), s);
        child.start(
            QString::fromLocal8Bit(self),
            {QStringLiteral("--case"), name, QStringLiteral("--seconds"), QString::number(s)});
        child.waitForFinished(-1);
        auto row = ParseRow(child.readAllStandardOutput());
        if (child.exitCode() != 0 || row.empty()) {
            std::fprintf(stderr, "station bench: case %s failed\n", name.toLatin1().constData());
            row = {{QStringLiteral("name"), name + QStringLiteral("(failed)")}};
        }
        rows.push_back(std::move(row));
    }
    const auto line = [&rows](const char* label, const QString& key, const char* budget) {
        std::printf("%-34s", label);
        for (const auto& r : rows)
            std::printf(" %14s", r.count(key) ? r.at(key).toLatin1().constData() : "-");
        std::printf("   %s\n", budget);
    };
    std::printf("%-34s", "");
    for (const auto& r : rows)
        std::printf(" %14s", r.at(QStringLiteral("name")).toLatin1().constData());
    std::printf("   budget\n");
    line("relays", QStringLiteral("relays"), "");
    line("measured window, s", QStringLiteral("seconds"), "");
    line("warm-up (all identified+GI), s", QStringLiteral("warmup"), "");
    line("frames written by the relays", QStringLiteral("sent"), "");
    line("  of them flood frames", QStringLiteral("flooded"), "");
    line("frames lost (arrived whole)", QStringLiteral("lost"), "0");
    line("frames still queued 30 s after", QStringLiteral("backlog"), "");
    line("monitor lines for dropped bytes", QStringLiteral("notes"), "0");
    line("  bytes they dropped", QStringLiteral("dropped_bytes"), "0");
    line("window thread CPU, % of a core", QStringLiteral("thread_cpu"), "<= 25 (64 relays)");
    line("whole process CPU, % of a core", QStringLiteral("process_cpu"), "");
    line("window thread waiting for a CPU, %", QStringLiteral("cpu_wait"), "(machine load)");
    line("RSS at end, MB", QStringLiteral("rss_mb"), "<= 250");
    line("RSS peak, MB", QStringLiteral("hwm_mb"), "<= 250");
    line("  of it the bench's stamps, MB", QStringLiteral("shmem_mb"), "");
    line("frame -> engine took it, p50 ms", QStringLiteral("taken_p50"), "");
    line("frame -> engine took it, p99 ms", QStringLiteral("taken_p99"), "");
    line("frame -> engine took it, max ms", QStringLiteral("taken_max"), "");
    line("signal -> shown page, samples", QStringLiteral("screen_n"), "");
    line("signal -> shown page, p50 ms", QStringLiteral("screen_p50"), "");
    line("signal -> shown page, p99 ms", QStringLiteral("screen_p99"), "<= 200");
    line("signal -> shown page, max ms", QStringLiteral("screen_max"), "");
    line("signal -> station row, samples", QStringLiteral("row_n"), "");
    line("  rows out of sight, not counted", QStringLiteral("row_unseen"), "");
    line("signal -> station row, p50 ms", QStringLiteral("row_p50"), "");
    line("signal -> station row, p99 ms", QStringLiteral("row_p99"), "<= 200");
    line("signal -> station row, max ms", QStringLiteral("row_max"), "");
    line("GI answer -> taken, p99 ms", QStringLiteral("gi_p99"), "");
    line("GI answer -> taken, max ms", QStringLiteral("gi_max"), "");
    line("longest wait for a GI, s", QStringLiteral("gi_gap"), "<= 11 (period 10)");
    line("relays with a late GI", QStringLiteral("gi_late"), "0 (flood relay excepted)");

    // Every budget missed, case by case.
    QStringList missed;
    for (const auto& r : rows) {
        const QString name = r.at(QStringLiteral("name"));
        const auto num = [&r](const char* k) {
            const auto it = r.find(QString::fromLatin1(k));
            return it == r.end() ? 0.0 : it->second.toDouble();
        };
        const auto miss = [&](bool failed, const QString& what) {
            if (failed)
                missed << name + QStringLiteral(": ") + what;
        };
        miss(!r.count(QStringLiteral("sent")), QStringLiteral("no figures"));
        miss(num("lost") != 0 || num("notes") != 0,
             QStringLiteral("frames lost %1, monitor lines for dropped bytes %2")
                 .arg(num("lost"))
                 .arg(num("notes")));
        miss(num("hwm_mb") > kRssBudgetMb, QStringLiteral("RSS peak %1 MB").arg(num("hwm_mb")));
        miss(name == QLatin1String("many") && num("thread_cpu") > kCpuBudget,
             QStringLiteral("window thread %1 % of a core").arg(num("thread_cpu")));
        miss(num("screen_p99") > kScreenBudgetMs,
             QStringLiteral("shown page p99 %1 ms").arg(num("screen_p99")));
        miss(num("row_p99") > kScreenBudgetMs,
             QStringLiteral("station row p99 %1 ms").arg(num("row_p99")));
        miss(num("gi_late") != 0, QStringLiteral("%1 relays waited up to %2 s for a GI")
                                      .arg(num("gi_late"))
                                      .arg(num("gi_gap")));
    }
    std::printf("budgets: %s\n",
                missed.isEmpty()
                    ? "all met"
                    : ("MISSED: " + missed.join(QStringLiteral("; "))).toLocal8Bit().constData());
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: lanpanel_station_bench [--seconds S] [--flood-seconds S] "
                         "[--case one|many|flood]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
#if defined(__SANITIZE_ADDRESS__)
    std::fprintf(stderr, "note: built with AddressSanitizer; CPU, memory and times are several "
                         "times those of a release build\n");
#endif
    int seconds = 60;
    int floodSeconds = 30;
    QString only;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--seconds") && hasValue)
            seconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--flood-seconds") && hasValue)
            floodSeconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--case") && hasValue)
            only = QString::fromLatin1(argv[++i]);
        else
            return Usage();
    }
    if (seconds < 1 || floodSeconds < 1 || seconds > 4 * 3600 || floodSeconds > 4 * 3600)
        return Usage();
    const std::map<QString, CaseOptions> cases = {
        {QStringLiteral("one"), {QStringLiteral("one"), 1, seconds, false}},
        {QStringLiteral("many"),
         {QStringLiteral("many"), stationbench::kMaxRelays, seconds, false}},
        {QStringLiteral("flood"),
         {QStringLiteral("flood"), stationbench::kMaxRelays,
          only.isEmpty() ? floodSeconds : seconds, true}},
    };
    if (!only.isEmpty()) {
        const auto it = cases.find(only);
        return it == cases.end() ? Usage() : RunCase(it->second, argc, argv);
    }
    QCoreApplication app(argc, argv);
    return RunAll({QStringLiteral("one"), QStringLiteral("many"), QStringLiteral("flood")}, seconds,
                  floodSeconds, argv[0]);
}
