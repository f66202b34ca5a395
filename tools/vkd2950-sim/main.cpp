// vkd2950-sim: a VKD2950 relay on a pseudo-terminal or a serial device, for companel and its
// tests. Prints the line it answers on, then answers until interrupted or told "quit".

#include "common/support/gbk.h"
#include "tools/vkd2950-sim/simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <unistd.h>

namespace {

// Set by the signal handler and by quit. The console loop checks it at least every 200 ms. A
// volatile sig_atomic_t is the type a signal handler may write.
volatile std::sig_atomic_t g_stop = 0;

// Installed for SIGINT, SIGTERM and SIGHUP. It only raises the flag; the main loop does the
// shutdown.
void OnSignal(int) {
    g_stop = 1;
}

// Every human-readable message goes to standard error, so standard output carries only the line
// path printed at startup.
void Err(const QString& text) {
    std::cerr << text.toLocal8Bit().constData() << std::endl;
}

// Tries the installed table relative to the executable, then the two compiled-in paths in order.
// If none exists, it still returns the source path so the load error names a concrete file.
QString DefaultIni() {
    // Installed, the table lies beside the program's prefix; in a build, beside companel.
    const QString installed = QCoreApplication::applicationDirPath() +
                              QStringLiteral("/../share/relaytools/vkd2950-sim/VKD2950.ini");
    if (QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    for (const char* path : {VKDSIM_APP_INI, VKDSIM_SOURCE_INI}) {
        const QString p = QString::fromUtf8(path);
        if (QFileInfo::exists(p))
            return p;
    }
    return QString::fromUtf8(VKDSIM_SOURCE_INI);
}

const char* kConsoleHelp =
    "commands:\n"
    "  fault off|silent|late [ms]|split [ms]|crc|address|short [xN]\n"
    "  silence <0..1>       swallow answers at random with this probability\n"
    "  pacing on|off        bytes at the pace of 9600 bit/s\n"
    "  turnaround <ms>      think time before each answer\n"
    "  mode 0|1             remote-control mode (parameter 50)\n"
    "  address <1..247>     answer at another address from now on\n"
    "  accident on|off      hold the accident input closed\n"
    "  keep <reg>           writes leave register <reg> at its old value (echoed as written)\n"
    "  keep <reg> <value>   writes store <value> in register <reg> instead\n"
    "  keep off             writes store what they carry again\n"
    "  status               faults, counters and the relay's clock\n"
    "  quit\n"
    "with several relays (--addresses), the relay commands act on the selected one:\n"
    "  relay <n>            select the relay at address <n> (at first: the first listed)\n"
    "  @<n> <command>       one command for the relay at address <n>, e.g. @2 keep 5\n"
    "  pacing is the line's and applies to all; status with no relay named lists them all\n";

// Which relay the console's commands act on.
struct Console {
    // Replaced in main by the first listed address.
    std::uint8_t Selected = 1;
    // True only with more than one relay. It turns on the "relay n: " prefixes and the per-relay
    // status listing.
    bool Several = false;
};

// "relay 7: " before what is said about one relay of several.
QString Whose(const Console& console, std::uint8_t address) {
    return console.Several ? QStringLiteral("relay %1: ").arg(address) : QString();
}

// "relay clock <time>, mode <m>; <write fault>" of one relay.
QString StatusOf(vkdsim::Simulator& sim, std::uint8_t address) {
    QString text;
    // The relay's clock is read at the simulator's current time, so a shifted relay clock shows
    // here.
    sim.WithRelay(address, [&text](vkdsim::Device& d) {
        text = QStringLiteral("relay clock %1, mode %2; %3")
                   .arg(d.Clock(vkdsim::Simulator::NowMs())
                            .toString(QStringLiteral("yy-MM-dd HH:mm:ss")))
                   .arg(d.RemoteMode())
                   .arg(vkdsim::Describe(d.GetWriteFault()));
    });
    return text;
}

// One console line; false when the user asked to quit.
bool Command(vkdsim::Simulator& sim, Console& console, QString line) {
    QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return true;
    std::uint8_t target = console.Selected;
    const bool named = w[0].startsWith(QLatin1Char('@'));
    // "@n" must name one of the simulator's addresses. n above 255 is refused before narrowing, so
    // "@258" cannot wrap to relay 2.
    if (named) {
        // One command for another relay; the selection stays.
        bool ok = false;
        const uint n = w[0].mid(1).toUInt(&ok);
        const auto addresses = sim.Addresses();
        if (!ok || n > 255 || std::find(addresses.begin(), addresses.end(), n) == addresses.end()) {
            Err(QStringLiteral("no relay at %1").arg(w[0]));
            return true;
        }
        target = static_cast<std::uint8_t>(n);
        w.removeFirst();
        // The line is rebuilt without "@n" because the parsers below split the whole line again;
        // "@2 keep 5" becomes "keep 5".
        line = w.join(QLatin1Char(' '));
        // "@2" on its own does nothing.
        if (w.isEmpty())
            return true;
    }
    const QString verb = w[0].toLower();
    const QString whose = Whose(console, target);
    // Returning false makes the caller set g_stop.
    if (verb == QLatin1String("quit") || verb == QLatin1String("exit"))
        return false;
    if (verb == QLatin1String("help")) {
        std::cerr << kConsoleHelp;
    } else if (verb == QLatin1String("relay") && w.size() == 2) {
        // A non-number reads as 0, which is outside 1..247 and so matches no relay.
        const uint n = w[1].toUInt();
        const auto addresses = sim.Addresses();
        if (n > 255 || std::find(addresses.begin(), addresses.end(), n) == addresses.end()) {
            Err(QStringLiteral("no relay at address %1").arg(w[1]));
            return true;
        }
        console.Selected = static_cast<std::uint8_t>(n);
        Err(QStringLiteral("relay %1 selected").arg(n));
    } else if (verb == QLatin1String("mode") && w.size() == 2 &&
               (w[1] == QLatin1String("0") || w[1] == QLatin1String("1"))) {
        const auto mode = static_cast<std::uint16_t>(w[1].toUInt());
        sim.WithRelay(target, [mode](vkdsim::Device& d) { d.SetRemoteMode(mode); });
        Err(whose + QStringLiteral("remote-control mode %1").arg(mode));
    } else if (verb == QLatin1String("address") && w.size() == 2) {
        // A non-number reads as 0, which SetAddress refuses. The range check before the cast keeps
        // 258 from becoming 2. A relay's own address does not count as taken, so repeating it
        // succeeds.
        const uint n = w[1].toUInt();
        const auto addresses = sim.Addresses();
        const bool taken =
            n != target && std::find(addresses.begin(), addresses.end(), n) != addresses.end();
        bool ok = false;
        if (n <= 255 && !taken)
            sim.WithRelay(target, [n, &ok](vkdsim::Device& d) {
                ok = d.SetAddress(static_cast<std::uint8_t>(n));
            });
        // The selection follows the relay it pointed at, so later commands still reach it at its
        // new address.
        if (ok && console.Selected == target)
            console.Selected = static_cast<std::uint8_t>(n);
        // The message is chosen in order: success, then address taken, then range.
        Err(ok      ? whose + QStringLiteral("address %1").arg(n)
            : taken ? QStringLiteral("another relay answers at %1").arg(n)
                    : QStringLiteral("address must be 1..247"));
    } else if (verb == QLatin1String("accident") && w.size() == 2 &&
               (w[1] == QLatin1String("on") || w[1] == QLatin1String("off"))) {
        const bool held = w[1] == QLatin1String("on");
        bool known = false;
        // known is read after the call, so an unknown accident input is reported instead of
        // "closed".
        sim.WithRelay(target, [held, &known](vkdsim::Device& d) {
            d.SetAccidentHeld(held);
            known = d.AccidentSignal().has_value();
        });
        Err(known ? whose + QStringLiteral("accident input %1").arg(held ? "closed" : "released")
                  : QStringLiteral("the point table has no accident input"));
    } else if (verb == QLatin1String("keep")) {
        // The whole line is parsed into a fresh fault that replaces the target relay's write fault
        // completely.
        vkdsim::WriteFault f;
        QString error;
        if (!vkdsim::ApplyWriteFaultCommand(line, f, &error)) {
            Err(error + QStringLiteral(" (type help)"));
            return true;
        }
        sim.WithRelay(target, [&f](vkdsim::Device& d) { d.SetWriteFault(f); });
        Err(whose + vkdsim::Describe(f));
    } else if (verb == QLatin1String("status")) {
        // With one relay, status shows the line's faults. With several, it lists every relay, or
        // only the named one after "@n status".
        const QString counts =
            QStringLiteral("%1 requests, %2 answers").arg(sim.Requests()).arg(sim.Answers());
        if (!console.Several) {
            Err(QStringLiteral("%1; %2; %3")
                    .arg(vkdsim::Describe(sim.Faults()), counts, StatusOf(sim, target)));
        } else {
            Err(counts + QStringLiteral(", %1 collisions").arg(sim.Collisions()));
            for (const std::uint8_t a : sim.Addresses())
                if (!named || a == target)
                    Err(Whose(console, a) + vkdsim::Describe(*sim.Faults(a)) +
                        QStringLiteral("; ") + StatusOf(sim, a));
        }
    } else if (verb == QLatin1String("pacing")) {
        // The pace belongs to the line, so every relay follows it.
        vkdsim::FaultSettings f = sim.Faults();
        QString error;
        if (!vkdsim::ApplyFaultCommand(line, f, &error)) {
            Err(error + QStringLiteral(" (type help)"));
            return true;
        }
        for (const std::uint8_t a : sim.Addresses()) {
            // The pacing word is parsed against the line's settings, then only Pacing is copied
            // into each relay's own settings, keeping their other fields. A relay with no settings
            // of its own starts from the parsed ones.
            vkdsim::FaultSettings own = sim.Faults(a).value_or(f);
            own.Pacing = f.Pacing;
            sim.SetFaults(a, own);
        }
        Err(console.Several
                ? QStringLiteral("pacing %1 on every relay").arg(f.Pacing ? "on" : "off")
                : vkdsim::Describe(sim.Faults()));
    } else {
        // fault, silence, turnaround and any unknown verb go here. ApplyFaultCommand rejects
        // unknown verbs, and an accepted change applies to the target relay only.
        vkdsim::FaultSettings f = sim.Faults(target).value_or(vkdsim::FaultSettings());
        QString error;
        if (!vkdsim::ApplyFaultCommand(line, f, &error)) {
            Err(error + QStringLiteral(" (type help)"));
            return true;
        }
        sim.SetFaults(target, f);
        Err(whose + vkdsim::Describe(f));
    }
    return true;
}

} // namespace

// Exits with 2 for bad options or a point table that fails to load, 1 when the line cannot be
// opened, linked or started, and 0 after a signal, quit, or the simulator stopping.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vkd2950-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated VKD2950 protection relay for companel. Without --device it makes a\n"
        "pseudo-terminal and prints its path as the first line on standard output.\n"
        "While it runs, commands typed on standard input change faults and modes (type help)."));
    parser.addHelpOption();
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Answer on this serial device (9600 8N1)."),
                                    QStringLiteral("path"));
    const QCommandLineOption link(
        QStringLiteral("link"),
        QStringLiteral("Make <path> a symbolic link to the line (e.g. app/companel/ports/COM2); "
                       "removed on exit."),
        QStringLiteral("path"));
    const QCommandLineOption ini(QStringLiteral("ini"),
                                 QStringLiteral("Point table to lay out the registers from."),
                                 QStringLiteral("path"), DefaultIni());
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Relay address 1..247 (default 1)."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption addresses(
        QStringLiteral("addresses"),
        QStringLiteral("Several relays on the one line, at these addresses (e.g. 1,2,7), each "
                       "with its own values, faults and event log; instead of --address."),
        QStringLiteral("list"));
    const QCommandLineOption mode(QStringLiteral("remote-mode"),
                                  QStringLiteral("Remote-control mode, parameter 50 (0 or 1)."),
                                  QStringLiteral("0|1"), QStringLiteral("0"));
    const QCommandLineOption accident(QStringLiteral("accident"),
                                      QStringLiteral("Hold the input named ...事故总 closed."));
    const QCommandLineOption firmware(QStringLiteral("firmware"),
                                      QStringLiteral("Version number at VersionPost."),
                                      QStringLiteral("n"), QStringLiteral("1640"));
    const QCommandLineOption hardwareId(
        QStringLiteral("hardware-id"),
        QStringLiteral("24-digit hardware ID in parameters 50..56, or \"none\" for a relay never "
                       "programmed."),
        QStringLiteral("digits"), QStringLiteral("000001240315103000012345"));
    const QCommandLineOption events(QStringLiteral("events"),
                                    QStringLiteral("Events in the log at start (0..500)."),
                                    QStringLiteral("n"), QStringLiteral("500"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of everything random."), QStringLiteral("n"),
                                  QStringLiteral("2950"));
    const QCommandLineOption signalPeriod(
        QStringLiteral("signal-period"),
        QStringLiteral("Mean seconds between binary-input changes; 0: never."), QStringLiteral("s"),
        QStringLiteral("20"));
    const QCommandLineOption still(QStringLiteral("still"),
                                   QStringLiteral("Telemetry stays at its nominal values."));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Fault from the start: off, silent, late [ms], split [ms], crc, address, "
                       "short, optionally followed by xN (next N answers)."),
        QStringLiteral("fault"));
    const QCommandLineOption silence(
        QStringLiteral("silence"), QStringLiteral("Probability 0..1 that an answer is swallowed."),
        QStringLiteral("p"));
    const QCommandLineOption turnaround(QStringLiteral("turnaround"),
                                        QStringLiteral("Milliseconds before each answer (5)."),
                                        QStringLiteral("ms"));
    const QCommandLineOption pacing(
        QStringLiteral("pacing"),
        QStringLiteral("Pace answer bytes like 9600 bit/s: on (default on a pseudo-terminal) or "
                       "off (default on a serial device, whose line paces itself)."),
        QStringLiteral("on|off"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Log every request and answer in hex."));
    parser.addOptions({device, link, ini, address, addresses, mode, accident, firmware, hardwareId,
                       events, seed, signalPeriod, still, fault, silence, turnaround, pacing,
                       verbose});
    parser.process(app);

    // The whole value must parse as a long inside [lo, hi]. The message names the option by its
    // first name.
    auto number = [&](const QCommandLineOption& o, long lo, long hi, long* out) {
        bool ok = false;
        const long v = parser.value(o).toLong(&ok);
        if (!ok || v < lo || v > hi) {
            Err(QStringLiteral("--%1 must be a number from %2 to %3")
                    .arg(o.names().first())
                    .arg(lo)
                    .arg(hi));
            return false;
        }
        *out = v;
        return true;
    };
    vkdsim::DeviceOptions options;
    long v = 0;
    // --address is parsed even when --addresses is used, so its default of 1 must pass.
    if (!number(address, companel::kFirstSlaveAddress, companel::kLastSlaveAddress, &v))
        return 2;
    options.Address = static_cast<std::uint8_t>(v);
    // Addresses of the relays sharing the line; a single entry unless --addresses is given.
    std::vector<std::uint8_t> line{options.Address};
    if (parser.isSet(addresses)) {
        // isSet is true only for an option actually typed, so the default of --address does not
        // clash.
        if (parser.isSet(address)) {
            Err(QStringLiteral("--address and --addresses exclude each other"));
            return 2;
        }
        line.clear();
        for (const QString& item : parser.value(addresses).split(QLatin1Char(','))) {
            bool ok = false;
            const uint n = item.trimmed().toUInt(&ok);
            // Each item must be 1..247 and not repeated. "1,2,2" and "1,,2" are both refused.
            if (!ok || n < 1 || n > 247 || std::find(line.begin(), line.end(), n) != line.end()) {
                Err(QStringLiteral("--addresses needs different addresses 1..247 separated by "
                                   "commas"));
                return 2;
            }
            line.push_back(static_cast<std::uint8_t>(n));
        }
    }
    if (!number(mode, 0, 1, &v))
        return 2;
    options.RemoteMode = static_cast<std::uint16_t>(v);
    if (!number(firmware, 0, 65535, &v))
        return 2;
    options.Firmware = static_cast<std::uint16_t>(v);
    if (!number(events, 0, 500, &v))
        return 2;
    options.Events = static_cast<std::size_t>(v);
    // Covers the whole 32-bit seed range.
    if (!number(seed, 0, 0xFFFFFFFFl, &v))
        return 2;
    options.Seed = static_cast<std::uint32_t>(v);
    if (!number(signalPeriod, 0, 86400, &v))
        return 2;
    options.SignalPeriodSeconds = static_cast<int>(v);
    options.AccidentHeld = parser.isSet(accident);
    options.MovingTelemetry = !parser.isSet(still);
    const QString id = parser.value(hardwareId);
    // "none" clears the ID for a relay never programmed; anything else must be exactly 24 digits.
    if (id == QLatin1String("none")) {
        options.HardwareId.clear();
    } else if (!QRegularExpression(QStringLiteral("^[0-9]{24}$")).match(id).hasMatch()) {
        Err(QStringLiteral("--hardware-id needs 24 digits or \"none\""));
        return 2;
    } else {
        options.HardwareId = id;
    }

    vkdsim::FaultSettings faults;
    // Pacing starts on for a pseudo-terminal and off for a serial device. An explicit --pacing
    // below overrides this.
    faults.Pacing = !parser.isSet(device);
    QString error;
    // The option value gets the console verb prepended, so --fault "late 3000 x2" is parsed as
    // "fault late 3000 x2".
    if (parser.isSet(fault) &&
        !vkdsim::ApplyFaultCommand(QStringLiteral("fault ") + parser.value(fault), faults,
                                   &error)) {
        Err(QStringLiteral("--fault: ") + error);
        return 2;
    }
    // Each option name doubles as the command verb, so --silence 0.2 becomes "silence 0.2". These
    // are applied after --fault.
    for (const auto* o : {&silence, &turnaround, &pacing}) {
        if (parser.isSet(*o) &&
            !vkdsim::ApplyFaultCommand(o->names().first() + QLatin1Char(' ') + parser.value(*o),
                                       faults, &error)) {
            Err(QStringLiteral("--%1: %2").arg(o->names().first(), error));
            return 2;
        }
    }

    const QString iniPath = parser.value(ini);
    std::vector<std::unique_ptr<vkdsim::Device>> relays;
    for (std::size_t k = 0; k < line.size(); ++k) {
        vkdsim::DeviceOptions own = options;
        own.Address = line[k];
        if (line.size() > 1) {
            // Relays of one line-up differ in their values, inputs and hardware IDs.
            own.Seed = options.Seed + static_cast<std::uint32_t>(k);
            if (!own.HardwareId.isEmpty())
                own.HardwareId = own.HardwareId.left(21) +
                                 QStringLiteral("%1").arg(line[k], 3, 10, QLatin1Char('0'));
        }
        QStringList notes;
        auto relay = vkdsim::LoadDevice(iniPath, own, vkdsim::Simulator::NowMs(), &error, &notes);
        // All relays load the same table, so the loader's notes are shown once, for the first
        // relay.
        if (k == 0)
            for (const QString& note : notes)
                Err(note);
        // Any relay that fails to load stops the program before the line is opened.
        if (!relay) {
            Err(error);
            return 2;
        }
        relays.push_back(std::move(relay));
    }
    // The relays live on the heap, so the reference outlasts handing them to the simulator.
    const companel::PointTables& tables = relays.front()->Tables();
    const QString layout =
        QStringLiteral("%1 telemetry, %2 inputs, parameters %3+%4, settings %5+%6")
            .arg(tables.Telemetry.Number)
            .arg(tables.Signals.Number)
            .arg(tables.Parameters.Start)
            .arg(tables.Parameters.Number)
            .arg(tables.Settings.Start)
            .arg(tables.Settings.Number);
    // The simulator takes ownership of the relays; options.Seed seeds the simulator itself.
    vkdsim::Simulator sim(std::move(relays), faults, options.Seed);
    if (parser.isSet(verbose))
        sim.SetLogger([](const QString& line) {
            Err(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + line);
        });
    // --device answers on a real serial line; otherwise a pseudo-terminal is made.
    const bool opened =
        parser.isSet(device) ? sim.OpenDevice(parser.value(device), &error) : sim.OpenPty(&error);
    if (!opened) {
        Err(error);
        return 1;
    }
    // The link is made after opening, because it points at the line just opened.
    if (parser.isSet(link) && !sim.LinkAs(parser.value(link), &error)) {
        Err(error);
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    // Started with & from a shell, reading the terminal would stop the whole program.
    std::signal(SIGTTIN, SIG_IGN);
    // The path is the first line on standard output, so a parent process can read it to connect.
    std::cout << sim.SlavePath().toLocal8Bit().constData() << std::endl;
    QStringList shown;
    for (const std::uint8_t a : line)
        shown << QString::number(a);
    Err(QStringLiteral("vkd2950-sim: %1 %2 on %3%4, point table %5 (%6); %7. Type help for "
                       "commands.")
            .arg(line.size() > 1 ? QStringLiteral("relays at addresses")
                                 : QStringLiteral("address"))
            .arg(shown.join(QLatin1Char(',')))
            .arg(sim.SlavePath())
            .arg(parser.isSet(link) ? QStringLiteral(" (linked as %1)").arg(parser.value(link))
                                    : QString())
            .arg(iniPath, layout, vkdsim::Describe(faults)));
    // The line thread starts only after the path and banner are printed.
    if (!sim.Start()) {
        Err(QStringLiteral("cannot start the line thread"));
        return 1;
    }

    // The console: commands from standard input until it ends; then just keep answering.
    bool console = true;
    Console selection;
    selection.Selected = line.front();
    selection.Several = line.size() > 1;
    QByteArray pending;
    while (!g_stop && sim.Running()) {
        if (!console) {
            ::usleep(200 * 1000);
            continue;
        }
        // The 200 ms timeout makes the loop recheck g_stop and sim.Running() even when nothing is
        // typed.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EIO || errno == EINTR)) {
            // Run in the background of a terminal: the console waits for the foreground.
            ::usleep(200 * 1000);
            continue;
        }
        // End of input or any other read error turns the console off. The relays keep answering
        // until a signal arrives or the simulator stops.
        if (n <= 0) {
            console = false;
            continue;
        }
        // Input is collected until a newline. A partial line waits in `pending`, and a trailing
        // carriage return is later removed by simplified().
        pending.append(buf, static_cast<int>(n));
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString typed = QString::fromLocal8Bit(pending.left(nl));
            pending.remove(0, nl + 1);
            if (!Command(sim, selection, typed))
                g_stop = 1;
        }
        // A line longer than 4096 bytes that never reaches a newline is dropped.
        if (pending.size() > 4096)
            pending.clear();
    }
    // Stops the line thread before the relays are destroyed with the simulator.
    sim.Stop();
    return 0;
}
