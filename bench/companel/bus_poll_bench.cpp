// Round-robin polling of several relays on one line against what the line allows, and what a
// poll costs the machine beside a generic Modbus master polling the same relays.
//
// For N = 1, 4 and 16 relays (or the counts given), runs the simulator as its own process on a
// pseudo-terminal paced like a 9600 bit/s line, answering at addresses 1..N, and the management
// thread polling all of them in turn. Prints the time per poll against the floor (the answer on
// the wire, the 200 ms silence and the turnaround; the pseudo-terminal does not pace the
// request, so the floor of a real line, which also carries the request, is printed beside it),
// how far above the floor a poll is, and the CPU per poll. Then, on the same simulator, mbpoll
// reads the same register block from the same relays in turn, one poll each 200 ms after the
// last answer (it ends an answer by its length rather than by a silence), and its CPU per poll
// is counted the same way: the scheduler's run time of the process, every thread together.
//
// Usage: companel_bus_poll_bench [seconds per count, default 15] [counts, default 1,4,16]

#include "companel/polling/management_thread.h"
#include "line_bench.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

using namespace companel;
using Clock = std::chrono::steady_clock;

namespace {

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

long long NsOf(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Where a poll's time goes, summed over the answered polls (ns).
struct Spent {
    long long reply = 0;    // request out -> first byte of the answer (the relay's turnaround)
    long long stream = 0;   // first -> last byte (the line's pace)
    long long late = 0;     // the silence's end -> the frame handed over
    long long handOver = 0; // handed over -> taken by the management thread
    long long turn = 0;     // taken -> the next request out
    int answers = 0;
    int turns = 0;
};

class CountingReporter : public SilentReporter {
public:
    explicit CountingReporter(const SerialPort& port, int idleGapMs)
        : port_(port), idleGapNs_(idleGapMs * 1000000LL) {}
    std::atomic<int> Sent{0};
    std::atomic<long long> LastAnswerNs{0};
    Spent Taken() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return spent_;
    }
    void LogFrame(int direction, const std::uint8_t*, std::size_t length) override {
        const long long now = NowNs();
        std::lock_guard<std::mutex> lock(mutex_);
        Spent& spent = spent_;
        if (direction == 0) {
            ++Sent;
            if (const long long answered = LastAnswerNs.load(); answered != 0) {
                spent.turn += now - answered;
                ++spent.turns;
            }
            sentNs_ = now;
        } else if (length > 0) {
            const SerialPort::FrameTimes t = port_.LastFrameTimes();
            spent.reply += NsOf(t.firstByte) - sentNs_;
            spent.stream += NsOf(t.lastByte) - NsOf(t.firstByte);
            spent.late += NsOf(t.handedOver) - NsOf(t.lastByte) - idleGapNs_;
            spent.handOver += now - NsOf(t.handedOver);
            ++spent.answers;
            LastAnswerNs = now;
        }
    }

private:
    const SerialPort& port_;
    const long long idleGapNs_;
    mutable std::mutex mutex_; // spent_, sentNs_
    Spent spent_;
    long long sentNs_ = 0;
};

struct Figures {
    int polls = 0;
    double msPerPoll = 0;
    double cpuMsPerPoll = 0;
    Spent spent; // companel only, from the measured span
};

Spent operator-(const Spent& a, const Spent& b) {
    return {a.reply - b.reply, a.stream - b.stream,   a.late - b.late,  a.handOver - b.handOver,
            a.turn - b.turn,   a.answers - b.answers, a.turns - b.turns};
}

// companel's management thread polling relays 1..n for `seconds`, after the first round.
Figures PollWithCompanel(SerialPort& port, int n, int seconds) {
    CompanelState state;
    state.LoadTables(linebench::SampleIni());
    std::vector<std::uint8_t> polled;
    for (int a = 1; a <= n; ++a)
        polled.push_back(static_cast<std::uint8_t>(a));
    CountingReporter out(port, port.Timing().idleGapMs);
    ManagementThread thread(state, port, out);
    if (n > 1)
        thread.SetPolledAddresses(polled);
    thread.Start();
    // Past the first round, where every relay is new.
    while (out.Sent.load() < n + 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int sent0 = out.Sent.load();
    const long long first = out.LastAnswerNs.load();
    const Spent spent0 = out.Taken();
    const double cpu0 = linebench::RunSeconds(QCoreApplication::applicationPid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = linebench::RunSeconds(QCoreApplication::applicationPid()) - cpu0;
    const long long last = out.LastAnswerNs.load();
    const int polls = out.Sent.load() - sent0;
    const Spent spent = out.Taken() - spent0;
    thread.RequestStop();
    Figures f;
    f.spent = spent;
    f.polls = polls;
    f.msPerPoll = polls > 0 ? static_cast<double>(last - first) / 1e6 / polls : 0;
    f.cpuMsPerPoll = polls > 0 ? 1000.0 * cpu / polls : 0;
    return f;
}

// mbpoll reading the same block from relays 1..n on `device` for `seconds`; polls counted from
// its "Polling slave" lines, answers from the first register it prints.
std::optional<Figures> PollWithMbpoll(const QString& program, const QString& device, int n, int ask,
                                      int seconds, int* answered) {
    QProcess mb;
    mb.setProcessChannelMode(QProcess::MergedChannels);
    mb.start(program,
             {QStringLiteral("-m"),  QStringLiteral("rtu"),
              QStringLiteral("-b"),  QStringLiteral("9600"),
              QStringLiteral("-d"),  QStringLiteral("8"),
              QStringLiteral("-s"),  QStringLiteral("1"),
              QStringLiteral("-P"),  QStringLiteral("none"),
              QStringLiteral("-a"),  n > 1 ? QStringLiteral("1:%1").arg(n) : QStringLiteral("1"),
              QStringLiteral("-t"),  QStringLiteral("4"),
              QStringLiteral("-0"),  QStringLiteral("-r"),
              QStringLiteral("0"),   QStringLiteral("-c"),
              QString::number(ask),  QStringLiteral("-l"),
              QStringLiteral("200"), QStringLiteral("-o"),
              QStringLiteral("1"),   device});
    if (!mb.waitForStarted(5000))
        return std::nullopt;
    QByteArray text;
    const auto count = [&](const char* what) { return static_cast<int>(text.count(what)); };
    const auto readFor = [&](Clock::duration span) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end && mb.state() == QProcess::Running) {
            mb.waitForReadyRead(50);
            text += mb.readAll();
        }
    };
    // Past its start and first round.
    const auto warm = Clock::now() + std::chrono::seconds(10);
    while (count("Polling slave") < n + 2 && Clock::now() < warm && mb.state() == QProcess::Running)
        readFor(std::chrono::milliseconds(50));
    const int polls0 = count("Polling slave");
    const int answers0 = count("[0]:");
    const double cpu0 = linebench::RunSeconds(mb.processId());
    const auto t0 = Clock::now();
    readFor(std::chrono::seconds(seconds));
    const double cpu = linebench::RunSeconds(mb.processId()) - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const int polls = count("Polling slave") - polls0;
    *answered = count("[0]:") - answers0;
    mb.terminate();
    mb.waitForFinished(3000);
    if (cpu0 < 0 || polls <= 0)
        return std::nullopt;
    Figures f;
    f.polls = polls;
    f.msPerPoll = 1000.0 * wall / polls;
    f.cpuMsPerPoll = 1000.0 * cpu / polls;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    const QStringList counts =
        (argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("1,4,16"))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    const int turnaroundMs = 5;
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    CompanelState tables;
    tables.LoadTables(linebench::SampleIni());
    const int ask = tables.Tables.Telemetry.AskNumber;
    const double floorMs = linebench::PtyFloorMs(ask, turnaroundMs);
    std::printf("poll: %d registers; floor on this pseudo-terminal %.2f ms (answer %.2f ms + "
                "silence 200 ms + turnaround %d ms); on a 9600 bit/s line %.2f ms (request "
                "too)\n",
                ask, floorMs, floorMs - 200.0 - turnaroundMs, turnaroundMs,
                linebench::LineFloorMs(ask, turnaroundMs));
    std::printf("\nrelays  polls  ms/poll  ratio   ms above  ms/round  CPU ms/poll  "
                "mbpoll: polls answered ms/poll CPU ms/poll  CPU companel/mbpoll\n");
    std::vector<std::pair<int, Spent>> spent;
    for (const QString& text : counts) {
        const int n = std::clamp(text.toInt(), 1, 247);
        QStringList addresses;
        for (int a = 1; a <= n; ++a)
            addresses << QString::number(a);
        QTemporaryDir dir;
        QProcess sim;
        SerialPort port;
        if (!linebench::StartBusLine(sim, dir.path(), addresses.join(','), turnaroundMs, port))
            return 1;
        const Figures c = PollWithCompanel(port, n, seconds);
        // The thread stopped while a relay may still be answering: that answer must not be
        // the first thing mbpoll hears. Longer than an answer and its silence.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        port.Close();
        spent.emplace_back(n, c.spent);
        std::printf("%6d  %5d  %7.2f  %5.4f  %8.2f  %8.1f  %11.3f  ", n, c.polls, c.msPerPoll,
                    c.msPerPoll / floorMs, c.msPerPoll - floorMs, c.msPerPoll * n, c.cpuMsPerPoll);
        if (mbpoll.isEmpty()) {
            std::printf("mbpoll 未安装/not installed, skipped\n");
        } else {
            int answered = 0;
            const std::optional<Figures> m = PollWithMbpoll(
                mbpoll, linebench::PortThreeIn(dir.path()), n, ask, seconds, &answered);
            if (m)
                std::printf("%13d %8d %7.1f %11.3f  %18.2f\n", m->polls, answered, m->msPerPoll,
                            m->cpuMsPerPoll, c.cpuMsPerPoll / m->cpuMsPerPoll);
            else
                std::printf("mbpoll did not poll\n");
        }
        std::fflush(stdout);
        sim.terminate();
        sim.waitForFinished(3000);
    }

    // The time above the floor split between the simulator (late to answer or slower than the
    // line's pace) and companel (late to end the frame, to take it, to send the next request).
    const double answerMs = floorMs - 200.0 - turnaroundMs;
    std::printf("\nwhere a poll's time goes, mean ms: relay's reply (turnaround %d) | answer on "
                "the line (%.2f) | frame handed over after the silence | taken by the thread "
                "| next request out\n",
                turnaroundMs, answerMs);
    std::printf("relays  reply   answer   handed   taken   request  simulator's share  "
                "companel's share\n");
    for (const auto& [n, s] : spent) {
        if (s.answers <= 0 || s.turns <= 0)
            continue;
        const auto mean = [&](long long ns, int count) { return ns / 1e6 / count; };
        const double reply = mean(s.reply, s.answers), stream = mean(s.stream, s.answers),
                     late = mean(s.late, s.answers), taken = mean(s.handOver, s.answers),
                     turn = mean(s.turn, s.turns);
        std::printf("%6d  %6.3f  %7.3f  %6.3f  %6.3f  %7.3f  %17.3f  %16.3f\n", n, reply, stream,
                    late, taken, turn, reply - turnaroundMs + stream - answerMs,
                    late + taken + turn);
    }
    return 0;
}
