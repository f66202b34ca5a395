// pq4820-sim: plays a PQ4820-family relay against lanpanel on this computer.

#include "lineup.h"
#include "sim_client.h"
#include "typed_commands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QTextStream>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// Rejects text that is not a number and values above 65535, and rejects 0 unless allowZero is set,
// which lets --udp-port 0 mean no listening.
bool ReadPort(const QCommandLineParser& p, const QString& name, quint16* port, bool allowZero) {
    bool ok = false;
    const uint v = p.value(name).toUInt(&ok);
    if (!ok || v > 65535 || (v == 0 && !allowZero))
        return false;
    *port = static_cast<quint16>(v);
    return true;
}
// Accepts zero, which the interval options use to mean off; only negative or non-numeric text
// fails.
bool ReadCount(const QCommandLineParser& p, const QString& name, int* out) {
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < 0)
        return false;
    *out = v;
    return true;
}
} // namespace

// Parses the options into one relay and client description and, for --relays above 1, plans a
// line-up from it. It then starts one SimClient per planned relay, hands them all to the
// typed-command watcher and runs the event loop. An option error returns 2 before any client is
// created.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pq4820-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "PQ4820 系列保护装置模拟器：像装置一样连接本机的运维终端（lanpanel，TCP 1048），\n"
        "回答装置标识、总召唤、定值/保护测量值/压板的通用分类读，执行对时、定值下装、\n"
        "区号切换、压板投退、开出传动和信号复归，并监听服务器发来的 UDP 报文。\n"
        "只连接本机回环地址。按 Ctrl+C 结束。\n"
        "运行中可输入命令（每行一条）：stage N 送入遥测检验第 N 阶段（1–7）的参考值，"
        "误差 0.1%；\nstage N error E 误差为 E%（如 1 则该阶段不合格）；stage off "
        "恢复装置自身的测量值；\nkeep N 或 keep 名称 下次写定值时第 N 项（或该名称的定值）"
        "保留原值，写入仍回答成功；\nstore N V 或 store 名称 V 下次写定值时该项存入 V；"
        "keep off 取消写定值故障。\n"
        "多台装置（--relays N）时命令发给每一台；加前缀 @序号 只发给那一台，如 @3 keep 5。"));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {"host", QStringLiteral("服务器地址，只能是回环地址（默认 127.0.0.1）"), "地址",
         "127.0.0.1"},
        {"port", QStringLiteral("服务器 TCP 端口（默认 1048）"), "端口", "1048"},
        {"from", QStringLiteral("从哪个本机回环地址发起连接，如 127.0.0.2（默认由系统选择）"),
         "地址"},
        {"udp-port", QStringLiteral("监听 UDP 报文的端口，0 为不监听（默认 1032）"), "端口",
         "1032"},
        {"address", QStringLiteral("装置的站地址 RTU（默认 1）"), "地址", "1"},
        {"model", QStringLiteral("装置型号，5 个字符（默认 48-21，电流在前；48-22 为电压在前）"),
         "型号", "48-21"},
        {"sw-version", QStringLiteral("软件版本，5 个字符（默认 V2.10）"), "版本", "V2.10"},
        {"series", QStringLiteral("软件系列号，十六进制（默认 2a5c）"), "系列号", "2a5c"},
        {"spontaneous", QStringLiteral("每隔多少秒发一次遥信变位，0 为不发（默认 20）"), "秒",
         "20"},
        {"gap", QStringLiteral("两帧之间的间隔毫秒数（默认 50）"), "毫秒", "50"},
        {"split", QStringLiteral("故障：超过 1460 字节的报文分成 1460 字节和其余部分发送")},
        {"wrong-address", QStringLiteral("故障：回答中的站地址错误")},
        {"short-frames", QStringLiteral("故障：每三帧回答截短一帧")},
        {"garbage", QStringLiteral("故障：每隔多少秒发送一段乱码"), "秒", "0"},
        {"reconnect", QStringLiteral("故障：连接后多少秒主动断开，2 秒后重新连接"), "秒", "0"},
        {"second-connection", QStringLiteral("故障：识别后再建立第二个连接，原连接不关闭")},
        {"stage", QStringLiteral("一开始就送入遥测检验第几阶段（1–7）的参考值，0 为不送（默认 0）"),
         "阶段", "0"},
        {"stage-error", QStringLiteral("送入参考值时的相对误差百分数（默认 0.1）"), "百分数",
         "0.1"},
        {"burst", QStringLiteral("故障：每隔多少毫秒连续发送一串突发报文，中间不停顿"), "毫秒",
         "0"},
        {"burst-frames", QStringLiteral("每串突发报文的帧数（默认 20）"), "帧数", "20"},
        {"relays",
         QStringLiteral("同时模拟几台装置（默认 1）。第 k 台从 --from 起（默认 127.0.0.1）的第 k "
                        "个回环地址发起连接，站地址为 --address 加 k−1，在自己的地址上监听 UDP "
                        "报文，负荷各不相同"),
         "台数", "1"},
        {"models",
         QStringLiteral("多台装置的型号，逗号分隔，依次轮流使用（默认 48-21,48-22，即示例模板的"
                        "型号；给了 --model 则都用该型号）"),
         "型号表"},
        {"fault-relays",
         QStringLiteral("多台装置时，命令行上的故障只用于这几台（序号，逗号分隔；默认每一台）"),
         "序号表"},
    });
    p.process(app);

    QTextStream err(stderr);
    pq4820sim::ClientOptions options;
    pq4820sim::RelayModel::Options relay;
    QString host = p.value("host");
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("127.0.0.1");
    options.host = QHostAddress(host);
    if (options.host.isNull() || !options.host.isLoopback()) {
        err << QStringLiteral("地址 %1 不是本机回环地址；模拟器只连接 127.0.0.0/8 或 ::1。\n")
                   .arg(host);
        return 2;
    }
    // Without --from the address stays null, so the system picks the source address.
    if (p.isSet("from")) {
        options.from = QHostAddress(p.value("from"));
        if (options.from.isNull() || !options.from.isLoopback()) {
            err << QStringLiteral("地址 %1 不是本机回环地址。\n").arg(p.value("from"));
            return 2;
        }
    }
    // The && chain stops at the first bad value, and `ok` then reports the failure for all of
    // them.
    bool ok = ReadPort(p, "port", &options.port, false) &&
              ReadPort(p, "udp-port", &options.udpPort, true) &&
              ReadCount(p, "spontaneous", &options.spontaneousSec) &&
              ReadCount(p, "gap", &options.frameGapMs) &&
              ReadCount(p, "garbage", &options.faults.garbageSec) &&
              ReadCount(p, "reconnect", &options.faults.reconnectSec) &&
              ReadCount(p, "burst", &options.faults.burstMs) &&
              ReadCount(p, "burst-frames", &options.faults.burstFrames);
    bool addressOk = false, seriesOk = false;
    const uint address = p.value("address").toUInt(&addressOk);
    // The series is hex, e.g. 2a5c, and has to fit in 16 bits.
    const uint series = p.value("series").toUInt(&seriesOk, 16);
    if (!ok || !addressOk || !seriesOk || address > 255 || series > 0xFFFF) {
        err << QStringLiteral("参数错误，请用 --help 查看用法。\n");
        return 2;
    }
    relay.address = static_cast<std::uint8_t>(address);
    relay.series = static_cast<std::uint16_t>(series);
    // Model and version are cut to five Latin-1 characters here; RelayModel pads shorter ones with
    // spaces to their field lengths.
    relay.model = p.value("model").toLatin1().left(5);
    relay.version = p.value("sw-version").toLatin1().left(5);
    options.faults.split = p.isSet("split");
    options.faults.wrongAddress = p.isSet("wrong-address");
    options.faults.shortFrames = p.isSet("short-frames");
    options.faults.secondConnection = p.isSet("second-connection");

    pq4820sim::StageFeed feed;
    // The start-up stage reuses the typed-command parser by building the same text, so --stage 3
    // --stage-error 1 is parsed as "stage 3 error 1".
    if (p.value("stage") != QLatin1String("0")) {
        QString reason;
        const QString command =
            QStringLiteral("stage %1 error %2").arg(p.value("stage"), p.value("stage-error"));
        if (!pq4820sim::ParseStageCommand(command, &feed, &reason)) {
            err << reason << '\n';
            return 2;
        }
    }

    int relays = 1;
    if (!ReadCount(p, "relays", &relays) || relays < 1) {
        err << QStringLiteral("参数错误，请用 --help 查看用法。\n");
        return 2;
    }
    // One relay is exactly the relay of old; a line-up is planned from it.
    std::vector<pq4820sim::LineupRelay> plan(1);
    // For a single relay this one entry is the whole plan; PlanLineup clears it and refills it
    // when --relays is above 1.
    plan[0].relay = relay;
    plan[0].client = options;
    if (relays > 1) {
        pq4820sim::LineupOptions lineup;
        lineup.relays = relays;
        lineup.from = options.from;
        // --models takes precedence over --model. With neither option, lineup.models stays empty
        // and PlanLineup falls back to the sample models.
        if (p.isSet("models")) {
            for (const QString& m : p.value("models").split(QLatin1Char(','), Qt::SkipEmptyParts))
                lineup.models << m.trimmed().toLatin1().left(5);
        } else if (p.isSet("model")) {
            // isSet is true only when --model was typed, so its default does not replace the
            // alternating sample models.
            lineup.models << relay.model;
        }
        // Numbers are not range-checked here: a list made only of numbers outside 1..relays still
        // counts as given, so no relay keeps the faults.
        for (const QString& n :
             p.value("fault-relays").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool numberOk = false;
            lineup.faultyRelays << n.trimmed().toInt(&numberOk);
            if (!numberOk) {
                err << QStringLiteral("参数错误：--fault-relays %1\n").arg(p.value("fault-relays"));
                return 2;
            }
        }
        QString reason;
        if (!pq4820sim::PlanLineup(lineup, relay, options, &plan, &reason)) {
            err << reason << '\n';
            return 2;
        }
    }

    QTextStream out(stdout);
    // The clients stay owned here until main returns; `targets` holds raw pointers into them for
    // the watcher. The Report lambdas capture `out` by reference, and all of these outlive
    // app.exec().
    std::vector<std::unique_ptr<pq4820sim::SimClient>> clients;
    std::vector<pq4820sim::SimClient*> targets;
    for (const pq4820sim::LineupRelay& r : plan) {
        clients.push_back(std::make_unique<pq4820sim::SimClient>(r.relay, r.client));
        pq4820sim::SimClient* client = clients.back().get();
        targets.push_back(client);
        // In a line-up every line names its relay.
        const QString tag = relays > 1 ? QStringLiteral("[%1 %2 站址%3 %4] ")
                                             .arg(r.number)
                                             .arg(r.client.from.toString())
                                             .arg(r.relay.address)
                                             .arg(QString::fromLatin1(r.relay.model))
                                       : QString();
        QObject::connect(client, &pq4820sim::SimClient::Report, [&out, tag](const QString& line) {
            out << QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) << tag
                << line << Qt::endl;
        });
        // If a start fails, main returns 2 and the clients already started are destroyed with the
        // vector.
        if (!client->Start())
            return 2;
        // The start-up stage feed is given to every client right after it starts.
        if (feed.stage != 0)
            client->FeedStage(feed);
    }
    pq4820sim::WatchTypedCommands(targets,
                                  [&out](const QString& line) { out << line << Qt::endl; });
    return app.exec();
}
