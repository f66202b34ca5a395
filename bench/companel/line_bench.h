#pragma once
// What companel's line benches share: the relay simulator started as its own process on a
// pseudo-terminal paced like a 9600 bit/s line, the poll-period floor such a line allows, and
// the process's CPU time and resident memory.

#include "common/support/appdir.h"
#include "companel/link/port_name.h"
#include "companel/link/serial_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <sys/resource.h>

namespace linebench {

// The sample point table the simulator and the bench both load.
inline QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}

// Makes `folder` the program folder with an empty ports folder; returns where the simulator's
// line is to be linked so that it is port 3.
inline QString PortThreeIn(const QString& folder) {
    support::SetAppDir(folder);
    QDir().mkpath(companel::PortLinkFolder());
    return companel::PortLinkFolder() + QStringLiteral("/COM3");
}

// Starts vkd2950-sim (beside the bench) with the line's pacing on, linked as `link`; its binary
// inputs change every `signalPeriodS` seconds (0: never); `more` are further options (such as
// --addresses). False, with a line on stderr, when it does not come up.
inline bool StartSimulator(QProcess& sim, const QString& link, int turnaroundMs, int signalPeriodS,
                           const QStringList& more = {}) {
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/vkd2950-sim");
    sim.start(path, QStringList{QStringLiteral("--ini"), SampleIni(), QStringLiteral("--link"),
                                link, QStringLiteral("--pacing"), QStringLiteral("on"),
                                QStringLiteral("--turnaround"), QString::number(turnaroundMs),
                                QStringLiteral("--signal-period"), QString::number(signalPeriodS)} +
                        more);
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The simulator answering as the relays at `addresses` ("1,2,7") on port 3 of a fresh program
// folder `folder`, paced, and `port` opened on it. False, with a line on stderr, when either
// fails.
inline bool StartBusLine(QProcess& sim, const QString& folder, const QString& addresses,
                         int turnaroundMs, companel::SerialPort& port) {
    if (!StartSimulator(sim, PortThreeIn(folder), turnaroundMs, 0,
                        {QStringLiteral("--addresses"), addresses}))
        return false;
    if (!port.Open(3)) {
        std::fprintf(stderr, "cannot open the simulator's line\n");
        return false;
    }
    return true;
}

// Milliseconds one byte takes at 9600 bit/s (start, eight data bits, stop).
constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;

// The shortest poll period on the pseudo-terminal: only the simulator's answer is paced there
// (5 bytes of frame + two per register), then the 200 ms silence and the relay's turnaround.
// The simulator hands each byte over the moment it starts it, so the last byte is there one
// byte time after the first fewer than its count; on a wire it would be complete a byte later.
inline double PtyFloorMs(int askRegisters, int turnaroundMs) {
    return (5 + 2 * askRegisters - 1) * kByteMs + 200.0 + turnaroundMs;
}

// The floor of a real 9600 bit/s line: request (8 bytes) and answer on the wire, the 200 ms
// silence and the relay's turnaround.
inline double LineFloorMs(int askRegisters, int turnaroundMs) {
    return (8 + 5 + 2 * askRegisters) * kByteMs + 200.0 + turnaroundMs;
}

// CPU time a process has spent, every thread together, as the scheduler counts it (the same
// count for this process and a child). Negative when it cannot be read.
inline double RunSeconds(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return -1;
    double ns = 0;
    for (const QString& id : ids) {
        QFile f(tasks.filePath(id + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e9;
}

inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : -1;
}

} // namespace linebench
