// relayctl_audit_bench: runs `relayctl audit` over simulated line-ups of each family and prints
// the time per relay against the protocol floor.
//
// Serial floor: the exchanges an audit cannot do without (parameter upload, one poll for the
// model and version, settings upload), each a read request of 8 bytes and an answer of 5 + 2n
// bytes at 9600 bit/s (10 bits a byte), with a silence of 3.5 characters before every frame.
// The simulator paces its answers like the line and thinks 5 ms before each.
//
// Network floor: the poll cycles the engine needs before the zone asked for is read:
// identification, clock, the three settings steps that list the zone shown, and the zone number
// and values of the zone asked for: 7 cycles. The relay's own redial after a refusal (2 s in
// the simulator) and the process start are part of what is measured, not of the floor.

#include "companel/config/point_table_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString kBin = QStringLiteral(RELAY_BINARY_DIR "/bin/");
const QString kSource = QStringLiteral(RELAY_SOURCE_DIR);

struct Child {
    explicit Child(const QString& program, const QStringList& args) {
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(kBin + program, args);
        p.waitForStarted();
    }
    ~Child() {
        p.terminate();
        if (!p.waitForFinished(3000))
            p.kill();
        p.waitForFinished();
    }
    QProcess p;
};

int Run(const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(kBin + QStringLiteral("relayctl"), args);
    p.waitForFinished(-1);
    return p.exitCode();
}

bool WaitForFile(const QString& path) {
    for (int i = 0; i < 500 && !QFileInfo(path).isSymLink(); ++i)
        QThread::msleep(10);
    return QFileInfo(path).isSymLink();
}

double SerialFloorMs() {
    auto t = std::make_unique<companel::PointTables>();
    companel::LoadPointTables(*t,
                              kSource + QStringLiteral("/resources/companel/配置文件/VKD2950.ini"));
    const double byteMs = 10.0 * 1000.0 / 9600.0;
    const double silenceMs = 3.5 * byteMs;
    double ms = 0;
    for (int registers :
         {int(t->Parameters.Number), int(t->Telemetry.AskNumber), int(t->Settings.Number)})
        ms += (8 + 5 + 2 * registers) * byteMs + 2 * silenceMs;
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int vkd = 3, pq = 3, pollMs = 1000;
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == QLatin1String("--vkd"))
            vkd = a[i + 1].toInt();
        else if (a[i] == QLatin1String("--pq"))
            pq = a[i + 1].toInt();
        else if (a[i] == QLatin1String("--poll"))
            pollMs = a[i + 1].toInt();
    }
    QTemporaryDir work;
    const QString vkdDir = work.filePath(QStringLiteral("companel"));
    const QString pqDir = work.filePath(QStringLiteral("lanpanel"));
    QDir().mkpath(vkdDir + QStringLiteral("/配置文件"));
    QDir().mkpath(vkdDir + QStringLiteral("/ports"));
    QFile::copy(kSource + QStringLiteral("/resources/companel/配置文件/VKD2950.ini"),
                vkdDir + QStringLiteral("/配置文件/VKD2950.ini"));
    QDir().mkpath(pqDir + QStringLiteral("/模板文件"));
    const QString templates = kSource + QStringLiteral("/resources/lanpanel/模板文件");
    for (const QString& f : QDir(templates).entryList(QDir::Files))
        QFile::copy(templates + QLatin1Char('/') + f, pqDir + QStringLiteral("/模板文件/") + f);

    std::vector<std::unique_ptr<Child>> sims;
    for (int i = 0; i < vkd; ++i) {
        const QString link = vkdDir + QStringLiteral("/ports/COM%1").arg(i + 3);
        sims.push_back(std::make_unique<Child>(QStringLiteral("vkd2950-sim"),
                                               QStringList{QStringLiteral("--link"), link,
                                                           QStringLiteral("--signal-period"),
                                                           QStringLiteral("0")}));
        if (!WaitForFile(link)) {
            std::fprintf(stderr, "vkd2950-sim did not start\n");
            return 1;
        }
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString port = QString::number(probe.serverPort());
    probe.close();
    for (int i = 0; i < pq; ++i)
        sims.push_back(std::make_unique<Child>(
            QStringLiteral("pq4820-sim"),
            QStringList{QStringLiteral("--port"), port, QStringLiteral("--udp-port"),
                        QStringLiteral("0"), QStringLiteral("--spontaneous"), QStringLiteral("0"),
                        QStringLiteral("--from"), QStringLiteral("127.0.0.%1").arg(i + 2)}));

    const QStringList net{QStringLiteral("--listen"),
                          port,
                          QStringLiteral("--local-only"),
                          QStringLiteral("--poll"),
                          QString::number(pollMs),
                          QStringLiteral("--beacon-port"),
                          QStringLiteral("0")};
    // The sheets each relay must hold: what it holds now.
    const QString prj = work.filePath(QStringLiteral("vkd.prj"));
    const QString xls = work.filePath(QStringLiteral("pq.xls"));
    if (vkd > 0 && Run({QStringLiteral("vkd"), QStringLiteral("params"), QStringLiteral("get"),
                        QStringLiteral("--dir"), vkdDir, QStringLiteral("--port"),
                        QStringLiteral("3"), prj}) != 0) {
        std::fprintf(stderr, "could not read the serial relay's sheet\n");
        return 1;
    }
    if (pq > 0 &&
        Run(QStringList{QStringLiteral("pq"), QStringLiteral("settings"), QStringLiteral("get"),
                        QStringLiteral("--zone"), QStringLiteral("2"), QStringLiteral("--dir"),
                        pqDir, QStringLiteral("--relay"), QStringLiteral("127.0.0.2"),
                        QStringLiteral("--address"), QStringLiteral("1"), xls} +
            net) != 0) {
        std::fprintf(stderr, "could not read the network relay's sheet\n");
        return 1;
    }

    std::printf("relayctl audit, cost per relay against the protocol floor\n");
    std::printf("%-8s %6s %12s %12s %12s %8s\n", "family", "relays", "total ms", "per relay",
                "floor ms", "ratio");
    const auto measure = [&](const char* family, int count, double floorMs) {
        if (count == 0)
            return;
        QFile lineup(work.filePath(QStringLiteral("%1.csv").arg(QString::fromUtf8(family))));
        lineup.open(QIODevice::WriteOnly);
        lineup.write("family,target,address,file,zone\n");
        for (int i = 0; i < count; ++i)
            lineup.write(
                qstrcmp(family, "vkd") == 0
                    ? QStringLiteral("vkd,%1,1,%2,\n").arg(i + 3).arg(prj).toUtf8()
                    : QStringLiteral("pq,127.0.0.%1,1,%2,2\n").arg(i + 2).arg(xls).toUtf8());
        lineup.close();
        QElapsedTimer clock;
        clock.start();
        const int code =
            Run(QStringList{QStringLiteral("audit"), lineup.fileName(), QStringLiteral("--vkd-dir"),
                            vkdDir, QStringLiteral("--pq-dir"), pqDir, QStringLiteral("--out"),
                            work.filePath(QString::fromUtf8(family))} +
                net);
        const double total = static_cast<double>(clock.elapsed());
        std::printf("%-8s %6d %12.0f %12.0f %12.0f %8.1f%s\n", family, count, total, total / count,
                    floorMs, total / count / floorMs, code == 0 ? "" : "  (audit did not pass)");
    };
    measure("vkd", vkd, SerialFloorMs());
    measure("pq", pq, 7.0 * pollMs);
    std::printf("serial floor: parameters, one poll and settings at 9600 bit/s with 3.5-character "
                "silences; network floor: 7 poll cycles of %d ms\n",
                pollMs);
    return 0;
}
