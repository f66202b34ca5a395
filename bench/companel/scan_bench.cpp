// How long a bus scan takes against what the line allows.
//
// Runs the relay simulator as its own process on a pseudo-terminal paced like a 9600 bit/s line,
// answering as several relays, and scans addresses 1..247 through the management thread. The
// floor is the time every request takes on the wire, plus for a silent address the wait for a
// first byte that never comes, and for a relay that is there its turnaround, its answer on the
// wire and the 200 ms silence that ends it. Prints the scan time, the floor, their ratio and
// what the scan would take with the normal 2 s answer wait.
//
// Usage: companel_scan_bench [addresses, default 1,2,7,100,247]

#include "common/support/appdir.h"
#include "companel/link/port_name.h"
#include "companel/polling/management_thread.h"
#include "line_bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

using namespace companel;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString relays =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("1,2,7,100,247");
    const int turnaroundMs = 5;

    QTemporaryDir dir;
    QProcess sim;
    SerialPort port;
    if (!linebench::StartBusLine(sim, dir.path(), relays, turnaroundMs, port))
        return 1;
    CompanelState state;
    state.LoadTables(linebench::SampleIni());
    const int ask = state.Tables.Telemetry.AskNumber;
    SilentReporter out;
    ManagementThread thread(state, port, out);
    const ScanTiming timing;
    auto scan = std::make_shared<BusScan>(kFirstSlaveAddress, kLastSlaveAddress);
    thread.StartScan(scan, timing);
    const auto begin = Clock::now();
    thread.Start();
    scan->WaitFinished(std::chrono::minutes(30));
    const double scanMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count() -
                          PollTiming().startDelayMs;
    thread.RequestStop();
    sim.terminate();
    sim.waitForFinished(3000);

    const ScanProgress p = scan->Progress();
    const int total = p.total;
    const int found = static_cast<int>(p.found.size());
    const double byteMs = linebench::kByteMs;
    const double requestMs = 8 * byteMs;
    const double answerMs = turnaroundMs + (5 + 2 * ask) * byteMs + 200.0;
    const double floorMs =
        total * requestMs + found * answerMs + (total - found) * timing.firstByteMs;
    QStringList addresses;
    for (const FoundRelay& f : p.found)
        addresses << QString::number(f.address);
    std::printf("relays on the line              : %s\n", qPrintable(relays));
    std::printf("relays found                    : %s\n", qPrintable(addresses.join(',')));
    std::printf("wait for a first byte           : %d ms after the request's %.1f ms on the wire\n",
                timing.firstByteMs, requestMs);
    std::printf("scan of 1..247 (%d addresses)   : %.0f ms\n", total, scanMs);
    std::printf("floor (requests, answers, waits): %.0f ms\n", floorMs);
    std::printf("ratio scan / floor              : %.3f (%.2f ms above the floor per address)\n",
                scanMs / floorMs, (scanMs - floorMs) / total);
    std::printf("with the normal 2 s answer wait : %.0f s\n",
                (total * requestMs + found * answerMs + (total - found) * 2000.0) / 1000.0);
    return found > 0 ? 0 : 1;
}
