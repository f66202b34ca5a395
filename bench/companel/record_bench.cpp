// What recording the live values costs companel while it polls at the line's full rate.
//
// Runs the relay simulator as its own process on a pseudo-terminal, paced like a 9600 bit/s
// line, with moving telemetry and restless binary inputs, and the management thread against it
// through the window reporter and the main window's tap, as the program runs. Phases with
// recording off and on alternate (so a change in the machine's load falls on both alike) until
// each has run the given time; prints for each the poll period against the protocol floor, the
// process's CPU, and for recording the rows and bytes written and the resident memory.
//
// Usage: companel_record_bench [seconds per mode, default 60] [seconds per phase, default 30]

#include "common/records/sample_tap.h"
#include "common/records/value_recorder.h"
#include "common/support/appdir.h"
#include "companel/link/port_name.h"
#include "companel/polling/management_thread.h"
#include "companel/ui/window_reporter.h"
#include "line_bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

using namespace companel;
using linebench::CpuSeconds;
using linebench::ResidentKb;
using Clock = std::chrono::steady_clock;

namespace {

class CountingReporter : public WindowReporter {
public:
    using WindowReporter::WindowReporter;
    std::atomic<int> Polls{0};
    std::atomic<long long> LastPollNs{0};
    // Called once per decoded poll, on the management thread.
    void SetModel(const QString& text) override {
        LastPollNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count();
        ++Polls;
        WindowReporter::SetModel(text);
    }
};

// Runs the window thread's event loop for `seconds`, as the program's window would.
void RunFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Totals {
    double wall = 0, cpu = 0, pollNs = 0;
    int polls = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int perMode = argc > 1 ? std::max(4, atoi(argv[1])) : 60;
    const int perPhase = argc > 2 ? std::max(2, atoi(argv[2])) : 30;
    const QString ini = linebench::SampleIni();
    const int turnaroundMs = 5;

    QTemporaryDir dir;
    const QString link = linebench::PortThreeIn(dir.path());

    QProcess sim;
    if (!linebench::StartSimulator(sim, link, turnaroundMs, 2))
        return 1;

    CompanelState state;
    state.LoadTables(ini);
    const int ask = state.Tables.Telemetry.AskNumber;
    // Only the simulator's answer is paced on the pseudo-terminal (see companel_poll_bench).
    const double floorMs = linebench::PtyFloorMs(ask, turnaroundMs);

    SerialPort port;
    CountingReporter out(nullptr);
    records::SampleTap tap;
    // As in the program: the polling thread hands each decoded poll to the window thread.
    state.ValuesSink = [&tap](const records::SampleBatch& batch) {
        QMetaObject::invokeMethod(
            &tap, [&tap, batch] { tap.Publish(batch); }, Qt::QueuedConnection);
    };
    records::ValueRecorder recorder;
    ManagementThread thread(state, port, out);
    thread.Start();
    if (!port.Open(3)) {
        std::fprintf(stderr, "cannot open the simulator's line\n");
        return 1;
    }
    while (out.Polls.load() < 3)
        RunFor(0.05);

    Totals off, on;
    qint64 rows = 0;
    long rssFirst = -1, rssLast = -1;
    int mode = 0; // 0 off, 1 on
    // A mode is done when less than a second of it is left.
    auto done = [&](const Totals& t) { return t.wall > perMode - 1.0; };
    while (!done(off) || !done(on)) {
        Totals& t = mode == 0 ? off : on;
        if (done(t)) {
            mode ^= 1;
            continue;
        }
        if (mode == 1) {
            QString error;
            if (!recorder.Recording() &&
                !recorder.Start(&tap, support::AppPath(QStringLiteral("数据记录")),
                                QStringLiteral("VKD2950"), QStringLiteral("1"), &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
        const int polls0 = out.Polls.load();
        const long long first = out.LastPollNs.load();
        const double cpu0 = CpuSeconds();
        const auto t0 = Clock::now();
        RunFor(std::min<double>(perPhase, perMode - t.wall));
        t.wall += std::chrono::duration<double>(Clock::now() - t0).count();
        t.cpu += CpuSeconds() - cpu0;
        t.polls += out.Polls.load() - polls0;
        t.pollNs += static_cast<double>(out.LastPollNs.load() - first);
        if (mode == 1) {
            // Each on phase is one session, started and stopped as the button does.
            const long rss = ResidentKb();
            if (rssFirst < 0)
                rssFirst = rss;
            rssLast = rss;
            recorder.Stop();
            rows += recorder.RowsWritten();
        }
        mode ^= 1;
    }
    qint64 bytes = 0;
    int files = 0;
    for (const QFileInfo& f :
         QDir(support::AppPath(QStringLiteral("数据记录"))).entryInfoList(QDir::Files)) {
        bytes += f.size();
        ++files;
    }

    thread.RequestStop();
    sim.terminate();
    sim.waitForFinished(3000);

    auto report = [&](const char* name, const Totals& t) {
        const double period = t.polls > 0 ? t.pollNs / 1e6 / t.polls : 0;
        std::printf("%-14s: period %.1f ms over %d polls, period / floor %.3f, CPU %.2f %% of one "
                    "core over %.0f s\n",
                    name, period, t.polls, period / floorMs, 100.0 * t.cpu / t.wall, t.wall);
        return period;
    };
    std::printf("poll registers (AskNumber)  : %d, floor on this pseudo-terminal %.1f ms\n", ask,
                floorMs);
    const double pOff = report("recording off", off);
    const double pOn = report("recording on", on);
    std::printf("on / off                    : period %.4f, CPU %+.2f points\n", pOn / pOff,
                100.0 * (on.cpu / on.wall - off.cpu / off.wall));
    std::printf("written                     : %d files, %lld bytes, %lld rows (%.1f per poll)\n",
                files, static_cast<long long>(bytes), static_cast<long long>(rows),
                on.polls > 0 ? static_cast<double>(rows) / on.polls : 0.0);
    std::printf("resident memory (on phases) : %ld kB -> %ld kB\n", rssFirst, rssLast);
    return 0;
}
