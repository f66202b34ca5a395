// Round-robin polling of several relays on one line against what the line allows.
//
// For N = 1, 4 and 16 relays (or the counts given), runs the simulator as its own process on a
// pseudo-terminal paced like a 9600 bit/s line, answering at addresses 1..N, and the management
// thread polling all of them in turn. Prints the time per poll and per round against the floor
// on the pseudo-terminal (the answer on the wire, the 200 ms silence and the turnaround; the
// request is not paced there) and the CPU per poll.
//
// Usage: companel_bus_poll_bench [seconds per count, default 15] [counts, default 1,4,16]

#include "companel/polling/management_thread.h"
#include "line_bench.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace companel;
using Clock = std::chrono::steady_clock;

namespace {

class CountingReporter : public SilentReporter {
public:
    std::atomic<int> Sent{0};
    std::atomic<long long> LastAnswerNs{0};
    void LogFrame(int direction, const std::uint8_t*, std::size_t length) override {
        if (direction == 0) {
            ++Sent;
        } else if (length > 0) {
            LastAnswerNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               Clock::now().time_since_epoch())
                               .count();
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    const QStringList counts =
        (argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("1,4,16"))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    const int turnaroundMs = 5;
    std::printf("relays  polls  ms/poll  floor ms  ratio   ms/round  CPU ms/poll\n");
    for (const QString& text : counts) {
        const int n = std::clamp(text.toInt(), 1, 247);
        QStringList addresses;
        std::vector<std::uint8_t> polled;
        for (int a = 1; a <= n; ++a) {
            addresses << QString::number(a);
            polled.push_back(static_cast<std::uint8_t>(a));
        }
        QTemporaryDir dir;
        QProcess sim;
        SerialPort port;
        if (!linebench::StartBusLine(sim, dir.path(), addresses.join(','), turnaroundMs, port))
            return 1;
        CompanelState state;
        state.LoadTables(linebench::SampleIni());
        const int ask = state.Tables.Telemetry.AskNumber;
        CountingReporter out;
        ManagementThread thread(state, port, out);
        if (n > 1)
            thread.SetPolledAddresses(polled);
        thread.Start();
        // Past the first round, where every relay is new.
        while (out.Sent.load() < n + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int sent0 = out.Sent.load();
        const long long first = out.LastAnswerNs.load();
        const double cpu0 = linebench::CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = linebench::CpuSeconds() - cpu0;
        const long long last = out.LastAnswerNs.load();
        const int polls = out.Sent.load() - sent0;
        thread.RequestStop();
        sim.terminate();
        sim.waitForFinished(3000);

        const double perPoll = polls > 0 ? static_cast<double>(last - first) / 1e6 / polls : 0;
        const double floorMs = linebench::PtyFloorMs(ask, turnaroundMs);
        std::printf("%6d  %5d  %7.1f  %8.1f  %5.3f  %8.1f  %11.3f\n", n, polls, perPoll, floorMs,
                    perPoll / floorMs, perPoll * n, polls > 0 ? 1000.0 * cpu / polls : 0.0);
    }
    return 0;
}
