// Runs the relay simulator with faults against the real LanCore over loopback for a set time and
// prints what went over the wire: frames the relay sent whole, frames the engine took whole,
// the difference, the lines the monitor has for dropped bytes, and the resident memory at the
// start and end. The monitor log keeps its session file, as the program does, in a folder of
// its own: RSS must stay flat however long the run, while the file takes every line.
//
//   lanpanel_soak [seconds] [phase seconds]
//
// Phases follow each other in turn: bursts of back-to-back frames (nothing may be lost), bursts
// with 1460-byte splits, then garbage and reconnects on top (bytes may be dropped, with a line).

#include "common/support/appdir.h"
#include "lanpanel/engine/lan_core.h"
#include "tools/pq4820-sim/sim_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace lanpanel;

namespace {

long RssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The monitor's text in memory (bounded) and in the session file (all of it).
long long LogKb(LanCore& core) {
    return static_cast<long long>(core.Server()->Monitor().TextBytes()) / 1024;
}

long long SessionFileKb(LanCore& core) {
    MonitorLog& log = core.Server()->Monitor();
    log.Flush();
    return log.SessionPath().isEmpty() ? -1 : QFileInfo(log.SessionPath()).size() / 1024;
}

// What the monitor log holds in memory (text blocks, line index, lines not yet written): it
// stops growing once the tail is full.
long LogMemoryKb(LanCore& core) {
    return static_cast<long>(core.Server()->Monitor().MemoryBytes() / 1024);
}

struct Phase {
    const char* name;
    pq4820sim::Faults faults;
    bool whole; // every frame goes out whole: lost must be 0
};

std::vector<Phase> Phases() {
    pq4820sim::Faults bursts;
    bursts.burstMs = 20;
    bursts.burstFrames = 40;
    pq4820sim::Faults split = bursts;
    split.split = true;
    pq4820sim::Faults rough = split;
    rough.garbageSec = 1;
    rough.reconnectSec = 7;
    return {{"bursts", bursts, true},
            {"bursts+split", split, true},
            {"bursts+split+garbage+reconnect", rough, false}};
}

class SimThread {
public:
    SimThread(pq4820sim::ClientOptions options)
        : client_(new pq4820sim::SimClient(pq4820sim::RelayModel::Options{}, options)) {
        client_->moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(client_, [c = client_] { c->Start(); });
    }
    ~SimThread() { Stop(); }
    // Ends the relay (its socket closes after what was written); returns the frames it sent.
    long Stop() {
        long sent = 0;
        if (client_)
            QMetaObject::invokeMethod(
                client_,
                [&sent, c = client_] {
                    sent = c->FramesSent();
                    delete c;
                },
                Qt::BlockingQueuedConnection);
        client_ = nullptr;
        thread_.quit();
        thread_.wait();
        return sent;
    }
    pq4820sim::SimClient* get() { return client_; }

private:
    QThread thread_;
    pq4820sim::SimClient* client_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int phaseSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (seconds <= 0 || phaseSeconds <= 0 || seconds > 4 * 3600) {
        std::fprintf(stderr, "usage: lanpanel_soak [seconds 1..14400] [phase seconds]\n");
        return 2;
    }
    LinkPorts ports;
    ports.TcpPort = 0; // a port of its own: a running lanpanel keeps 1048
    ports.UdpPort = 0;
    ports.LoopbackOnly = true;
    Timing timing;
    timing.TicksPerPoll = 5; // a general interrogation every second
    QTemporaryDir appDir;    // the session file goes to its 报文存档 and is gone after the run
    support::SetAppDir(appDir.path());
    LanCore core(ports, timing);
    core.KeepSessionLog(true);
    QObject::connect(&core, &LanCore::ShowMessage, [](const QString& text) {
        std::fprintf(stderr, "soak: message: %s\n", text.toLocal8Bit().constData());
    });
    core.Shared().DeviceIp = {127, 0, 0, 1};
    core.Shared().DeviceAddress = 1;
    if (!core.ScanTemplates(QStringLiteral(RELAY_SOURCE_DIR "/resources/lanpanel/模板文件")) ||
        !core.StartService()) {
        std::fprintf(stderr, "soak: no templates or the server does not listen\n");
        return 1;
    }
    QObject::connect(&core, &LanCore::DeviceLost, &core, [&core] { core.ForgetDevice(); });
    long dropLines = 0;
    QObject::connect(&core.Engine(), &ProtocolEngine::Note, [&](const QString&) { ++dropLines; });

    const long rssStart = RssKb();
    std::printf("soak: %d s in phases of %d s, loopback port %u, RSS at start %ld kB\n", seconds,
                phaseSeconds, core.Server()->ServerPort(), rssStart);
    std::fflush(stdout);

    const std::vector<Phase> phases = Phases();
    long totalSent = 0, totalTaken = 0, lostWhole = 0;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; clock.elapsed() < seconds * 1000LL; ++round) {
        const Phase& phase = phases[static_cast<std::size_t>(round) % phases.size()];
        pq4820sim::ClientOptions options;
        options.port = core.Server()->ServerPort();
        options.udpPort = 0;
        options.spontaneousSec = 0;
        options.frameGapMs = 5;
        options.retryMs = 200;
        options.faults = phase.faults;
        const std::uint64_t takenBefore = core.Engine().FramesTaken();
        const long linesBefore = dropLines;
        long sent = 0;
        {
            SimThread sim(options);
            const qint64 end =
                std::min<qint64>(clock.elapsed() + phaseSeconds * 1000LL, seconds * 1000LL);
            while (clock.elapsed() < end)
                app.processEvents(QEventLoop::AllEvents, 50);
            // stop the relay; what it wrote before still arrives
            sent = sim.Stop();
        }
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            app.processEvents(QEventLoop::AllEvents, 20);
        const long taken = static_cast<long>(core.Engine().FramesTaken() - takenBefore);
        totalSent += sent;
        totalTaken += taken;
        if (phase.whole)
            lostWhole += sent - taken;
        std::printf("soak: %6.0f s  %-32s sent %7ld  taken %7ld  lost %5ld  drop lines %4ld  "
                    "RSS %ld kB  monitor log %lld kB in memory (holds %ld kB, %d lines), "
                    "session file %lld kB (%llu lines)\n",
                    static_cast<double>(clock.elapsed()) / 1000.0, phase.name, sent, taken,
                    sent - taken, dropLines - linesBefore, RssKb(), LogKb(core), LogMemoryKb(core),
                    core.Server()->Monitor().LineCount(), SessionFileKb(core),
                    static_cast<unsigned long long>(core.Server()->Monitor().LinesLogged()));
        std::fflush(stdout);
    }
    const long rssEnd = RssKb();
    std::printf("soak: total %.0f s: frames sent %ld, decoded %ld, lost %ld (lost in the phases "
                "of whole frames: %ld), monitor lines for dropped bytes %ld, monitor log %lld "
                "lines in memory (%lld kB of text, %ld kB held) of %llu in the session file "
                "(%lld kB); RSS start %ld kB, end %ld kB\n",
                static_cast<double>(clock.elapsed()) / 1000.0, totalSent, totalTaken,
                totalSent - totalTaken, lostWhole, dropLines,
                static_cast<long long>(core.Server()->Monitor().LineCount()), LogKb(core),
                LogMemoryKb(core),
                static_cast<unsigned long long>(core.Server()->Monitor().LinesLogged()),
                SessionFileKb(core), rssStart, rssEnd);
    return 0;
}
