// relayctl end to end: the program runs as a child process against vkd2950-sim on a
// pseudo-terminal and pq4820-sim over loopback, as a script on a site laptop would run it.

#include "common/records/change_record.h"
#include "common/spreadsheet/spreadsheet.h"
#include "common/support/gbk.h"
#include "companel/config/project_file.h"
#include "tests/lanpanel/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

using lanpanel::testing::WaitFor;

namespace {

// RELAY_BINARY_DIR and RELAY_SOURCE_DIR are string macros supplied by the build. The programs run
// from its bin folder, and the sample tables are copied from the source tree.
const QString kBin = QStringLiteral(RELAY_BINARY_DIR "/bin/");
const QString kSource = QStringLiteral(RELAY_SOURCE_DIR);

// code stays -1 when the program does not end normally or does not end in time, so a hang or a
// crash never passes as exit 0.
struct Result {
    int code = -1;
    QString out, err;
};

// Runs relayctl to its end with stdin and stderr not terminals (no questions, no progress).
Result Relayctl(const QStringList& args, const QString& lang = QStringLiteral("C")) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.insert(QStringLiteral("LANG"), lang);
    p.setProcessEnvironment(env);
    p.start(kBin + QStringLiteral("relayctl"), args);
    p.closeWriteChannel();
    Result r;
    // A run longer than 240 seconds is killed and reported in err, with code left at -1.
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("relayctl did not finish");
        return r;
    }
    // A crash maps to -1 instead of whatever exitCode holds.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Builds the failure message: the exit code and the first 3000 characters of each stream.
std::string Show(const Result& r) {
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(r.code)
        .arg(r.out.left(3000), r.err.left(3000))
        .toStdString();
}

// Empty parts are dropped, so a trailing newline adds no line: a header plus seven rows counts as
// 8.
QStringList Lines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A simulator as a child process; its console takes commands on stdin.
class Child {
public:
    Child(const QString& program, const QStringList& args) {
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(kBin + program, args);
    }
    ~Child() {
        p_.write("quit\n");
        p_.closeWriteChannel();
        if (!p_.waitForFinished(3000)) {
            p_.terminate();
            if (!p_.waitForFinished(3000))
                p_.kill();
            p_.waitForFinished();
        }
    }
    bool Started() { return p_.waitForStarted(); }
    // Sends one console line and waits until the bytes are written to the pipe.
    void Say(const QByteArray& line) {
        p_.write(line + '\n');
        p_.waitForBytesWritten();
    }

private:
    QProcess p_;
};

// Port 0 lets the system pick a free port. The probe closes on return, so the number is free at
// this moment and is handed on.
quint16 FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// companel's program folder with the sample point table and a ports folder for the links.
void MakeCompanelDir(const QString& dir) {
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/配置文件")));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/ports")));
    ASSERT_TRUE(QFile::copy(kSource + QStringLiteral("/resources/companel/配置文件/VKD2950.ini"),
                            dir + QStringLiteral("/配置文件/VKD2950.ini")));
}

// lanpanel's program folder with the sample templates.
void MakeLanpanelDir(const QString& dir) {
    const QString from = kSource + QStringLiteral("/resources/lanpanel/模板文件");
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/模板文件")));
    for (const QString& f : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(
            QFile::copy(from + QLatin1Char('/') + f, dir + QStringLiteral("/模板文件/") + f));
}

// Starts the serial simulator at ports/COM<port> with pacing off and a signal period of 0. It
// counts as ready once that path exists as a symbolic link.
std::unique_ptr<Child> StartVkd(const QString& dir, int port, const QStringList& more = {}) {
    const QString link = dir + QStringLiteral("/ports/COM%1").arg(port);
    auto sim = std::make_unique<Child>(
        QStringLiteral("vkd2950-sim"),
        QStringList{QStringLiteral("--link"), link, QStringLiteral("--pacing"),
                    QStringLiteral("off"), QStringLiteral("--signal-period"), QStringLiteral("0")} +
            more);
    EXPECT_TRUE(sim->Started());
    EXPECT_TRUE(WaitFor([&] { return QFileInfo(link).isSymLink(); }));
    return sim;
}

// Starts the network simulator calling the given TCP port, with --udp-port 0, --spontaneous 0 and
// --gap 25. A non-empty from sets its source address, so several simulators can call one port as
// different relays.
std::unique_ptr<Child> StartPq(quint16 port, const QString& from = QString()) {
    QStringList args{QStringLiteral("--port"),        QString::number(port),
                     QStringLiteral("--udp-port"),    QStringLiteral("0"),
                     QStringLiteral("--spontaneous"), QStringLiteral("0"),
                     QStringLiteral("--gap"),         QStringLiteral("25")};
    if (!from.isEmpty())
        args << QStringLiteral("--from") << from;
    auto sim = std::make_unique<Child>(QStringLiteral("pq4820-sim"), args);
    EXPECT_TRUE(sim->Started());
    return sim;
}

// Adds `step` raw units to settings (or parameters) `indexes` of a project file.
void ShiftSettings(const QString& from, const QString& to, std::initializer_list<int> indexes,
                   int step = 1, bool parameters = false) {
    auto s = std::make_unique<companel::SettingTable>();
    auto p = std::make_unique<companel::ParameterTable>();
    QString error;
    ASSERT_TRUE(companel::LoadProjectFile(from, *s, *p, &error)) << error.toStdString();
    std::uint16_t* raw = parameters ? p->RawValue : s->RawValue;
    for (int i : indexes)
        raw[i] = static_cast<std::uint16_t>(raw[i] + step);
    ASSERT_TRUE(companel::SaveProjectFile(to, *s, *p, &error)) << error.toStdString();
}

// Adds `delta` to the 数值 of entries `entries` (1-based) of a settings workbook.
void ShiftWorkbook(const QString& path, std::initializer_list<int> entries, double delta) {
    CSpreadSheet sheet(path, QStringLiteral("保护定值"), false);
    ASSERT_TRUE(sheet.Exists()) << sheet.LastError().toStdString();
    sheet.StartBatch();
    for (int e : entries) {
        QStringList cells;
        ASSERT_TRUE(sheet.SplitRow(cells, e + 1));
        cells[2] = QString::number(cells[2].toDouble() + delta, 'f', 3);
        ASSERT_TRUE(sheet.PutRow(cells, e + 1, true));
    }
    ASSERT_TRUE(sheet.WriteBack()) << sheet.LastError().toStdString();
}

// Each test gets a fresh folder and a serial simulator on COM3. Line appends --dir and --port 3 so
// every run reaches it, and File names paths inside the same folder.
class VkdCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        MakeCompanelDir(dir_.path());
        sim_ = StartVkd(dir_.path(), 3);
    }
    QStringList Line(const QStringList& words) const {
        return words + QStringList{QStringLiteral("--dir"), dir_.path(), QStringLiteral("--port"),
                                   QStringLiteral("3")};
    }
    QString File(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir_;
    std::unique_ptr<Child> sim_;
};

// Several relays on one line: --all lists exactly those that answer, with model and version.
TEST(VkdLine, ScanAllListsEveryRelayThatAnswers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MakeCompanelDir(dir.path());
    // The simulator answers at addresses 1, 2 and 7, and the scan up to 12 must return exactly
    // those, in that order.
    auto sim = StartVkd(dir.path(), 3, {QStringLiteral("--addresses"), QStringLiteral("1,2,7")});
    const QStringList line{QStringLiteral("--dir"), dir.path(), QStringLiteral("--port"),
                           QStringLiteral("3")};
    Result r = Relayctl(QStringList{"vkd", "scan", "--all", "--last", "12", "--json"} + line);
    ASSERT_EQ(r.code, 0) << Show(r);
    const QJsonArray found = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QList<int> addresses;
    for (const QJsonValue& v : found) {
        // The JSON holds the address as a string, so it goes through toString and then toInt.
        addresses << v.toObject().value("address").toString().toInt();
        EXPECT_EQ(v.toObject().value("model").toString(), QStringLiteral("VKD2950"));
    }
    EXPECT_EQ(addresses, (QList<int>{1, 2, 7}));
    // A range with nobody in it is a link failure, a range turned round a usage error.
    EXPECT_EQ(
        Relayctl(QStringList{"vkd", "scan", "--all", "--first", "8", "--last", "9"} + line).code,
        3);
    // A range in which nobody answers gives exit 3, and a first address above the last gives exit
    // 2.
    EXPECT_EQ(
        Relayctl(QStringList{"vkd", "scan", "--all", "--first", "9", "--last", "8"} + line).code,
        2);
}

TEST_F(VkdCli, EveryReadCommandAnswersInCsvAndJson) {
    Result r = Relayctl(Line({"vkd", "values"}));
    ASSERT_EQ(r.code, 0) << Show(r);
    QStringList lines = Lines(r.out);
    // Without a terminal there is no progress output, so stderr must stay empty and stdout holds
    // only the CSV.
    EXPECT_EQ(lines.value(0), QStringLiteral("通道,单位,类型,数值"));
    EXPECT_GE(lines.size(), 20);
    EXPECT_TRUE(r.err.isEmpty()) << "no progress without a terminal: " << r.err.toStdString();

    // --watch --count 7 gives one header whose first column is the PC time, then seven rows. With
    // --json there is no header: two samples give two lines, each a JSON object.
    r = Relayctl(Line({"vkd", "values", "--watch", "--count", "7"}));
    ASSERT_EQ(r.code, 0) << Show(r);
    EXPECT_EQ(Lines(r.out).size(), 8); // header and seven rows
    EXPECT_TRUE(Lines(r.out).value(0).startsWith(QStringLiteral("PC时间,")));
    r = Relayctl(Line({"vkd", "values", "--watch", "--count", "2", "--json"}));
    ASSERT_EQ(r.code, 0) << Show(r);
    ASSERT_EQ(Lines(r.out).size(), 2);
    EXPECT_FALSE(QJsonDocument::fromJson(Lines(r.out)[1].toUtf8())
                     .object()
                     .value(QStringLiteral("通道"))
                     .toString()
                     .isEmpty())
        << Show(r);

    r = Relayctl(Line({"vkd", "settings", "get", "--json"}));
    ASSERT_EQ(r.code, 0) << Show(r);
    const QJsonArray settings = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // The sample table holds 44 settings. Index 2 is setting 3, which ShiftSettings changes in the
    // put test.
    ASSERT_EQ(settings.size(), 44);
    EXPECT_EQ(settings[2].toObject().value(QStringLiteral("名称")).toString(),
              QStringLiteral("差动速断定值"));
    EXPECT_EQ(settings[2].toObject().value(QStringLiteral("数值")).toString(),
              QStringLiteral("17.33"));

    r = Relayctl(Line({"vkd", "params", "get"}));
    ASSERT_EQ(r.code, 0) << Show(r);
    EXPECT_EQ(Lines(r.out).size(), 61);

    r = Relayctl(Line({"vkd", "events"}));
    ASSERT_EQ(r.code, 0) << Show(r);
    EXPECT_GE(Lines(r.out).size(), 500);

    r = Relayctl(Line({"vkd", "scan", "--json"}));
    ASSERT_EQ(r.code, 0) << Show(r);
    // Without --all the scan reports a single object, here address 1.
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object().value("address").toInt(), 1);

    // What the relay holds, in a project file and a workbook, compares equal.
    for (const char* name : {"relay.prj", "relay.xls"}) {
        SCOPED_TRACE(name);
        r = Relayctl(Line({"vkd", "params", "get", File(name)}));
        ASSERT_EQ(r.code, 0) << Show(r);
        r = Relayctl(Line({"vkd", "compare", File(name)}));
        EXPECT_EQ(r.code, 0) << Show(r);
        EXPECT_EQ(Lines(r.out).size(), 1);
    }
}

// With stdin not a terminal, a write without --yes is refused with exit 1 and "refused" on stderr;
// with --yes it exits 0.
TEST_F(VkdCli, WritesNeedYesOrATerminalAndAreConfirmedByTheRelay) {
    for (const char* words : {"vkd clock sync", "vkd reset"}) {
        SCOPED_TRACE(words);
        Result r = Relayctl(Line(QString::fromUtf8(words).split(' ')));
        EXPECT_EQ(r.code, 1) << Show(r);
        EXPECT_TRUE(r.err.contains(QStringLiteral("refused"))) << Show(r);
        r = Relayctl(Line(QString::fromUtf8(words).split(' ') << QStringLiteral("--yes")));
        EXPECT_EQ(r.code, 0) << Show(r);
    }
}

// On a terminal (script(1) gives relayctl one) a write is asked about and progress is shown.
TEST_F(VkdCli, OnATerminalAWriteIsAskedAboutAndProgressShown) {
    const QString script = QStringLiteral("/usr/bin/script");
    if (!QFileInfo::exists(script))
        GTEST_SKIP() << "script(1) is not installed";
    QStringList command{kBin + QStringLiteral("relayctl")};
    command << Line({"vkd", "reset"});
    for (const auto& [answer, code] : {std::pair{"n", 1}, std::pair{"y", 0}}) {
        SCOPED_TRACE(answer);
        QProcess p;
        // script runs the command on a pseudo-terminal. -q keeps script quiet, -e passes on the
        // child's exit code, -c gives the command, and /dev/null takes the typescript. The typed
        // answer goes to stdin.
        p.start(script, {QStringLiteral("-qec"), command.join(' '), QStringLiteral("/dev/null")});
        p.write(QByteArray(answer) + '\n');
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString seen = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitCode(), code) << seen.toStdString();
        EXPECT_TRUE(seen.contains(QStringLiteral("COM3 open, address 1"))) << seen.toStdString();
        // On a terminal, a newline reaches the output as \r\n, hence the carriage return inside
        // the expected prompt.
        EXPECT_TRUE(seen.contains(QStringLiteral("reset the signals of VKD2950（地址 1）.\r\n"
                                                 "write to the relay? [y/N]")))
            << seen.toStdString();
        EXPECT_EQ(seen.contains(QStringLiteral("复归成功!")), code == 0) << seen.toStdString();
    }
}

TEST_F(VkdCli, PutReadsBackAndNamesEachSettingTheRelayDidNotKeep) {
    Result r = Relayctl(Line({"vkd", "params", "get", File("relay.prj")}));
    ASSERT_EQ(r.code, 0) << Show(r);
    // Settings 3 and 4, each shifted by one raw unit, give a header and two difference rows
    // showing the relay's and the file's values.
    ShiftSettings(File("relay.prj"), File("sheet.prj"), {2, 3});
    r = Relayctl(Line({"vkd", "compare", File("sheet.prj")}));
    EXPECT_EQ(r.code, 1) << Show(r);
    EXPECT_EQ(Lines(r.out),
              (QStringList{"类别,序号,名称,装置,文件", "定值,3,差动速断定值,17.33,17.34",
                           "定值,4,比率差动启动值,1.73,1.74"}));

    // Without --yes and a terminal nothing is written.
    r = Relayctl(Line({"vkd", "settings", "put", File("sheet.prj")}));
    EXPECT_EQ(r.code, 1) << Show(r);
    EXPECT_EQ(Relayctl(Line({"vkd", "compare", File("sheet.prj")})).code, 1);

    // After this console line, the put exits 1 and its stderr names 比率差动启动值 but not 差动速断定值.
    sim_->Say("keep 203");
    r = Relayctl(Line({"vkd", "settings", "put", "--yes", File("sheet.prj")}));
    EXPECT_EQ(r.code, 1) << Show(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("比率差动启动值"))) << Show(r);
    EXPECT_FALSE(r.err.contains(QStringLiteral("差动速断定值"))) << Show(r);
    std::vector<QStringList> rows;
    QString error;
    ASSERT_TRUE(
        records::ReadChangeRecord(File("信息导出/定值修改记录_VKD2950_1.csv"), &rows, &error))
        << error.toStdString();
    // The change record holds one row per setting sent. From column 7 on come the name, old and
    // new values, and 一致 for the kept setting; the other row is checked only up to its values.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mid(7), (QStringList{"差动速断定值", "17.33", "17.34", "一致"}));
    EXPECT_EQ(rows[1].mid(7).first(3), (QStringList{"比率差动启动值", "1.73", "1.74"}));

    // Once the relay keeps what it is sent, the same put succeeds and nothing differs.
    sim_->Say("keep off");
    r = Relayctl(Line({"vkd", "settings", "put", "--yes", File("sheet.prj")}));
    EXPECT_EQ(r.code, 0) << Show(r);
    EXPECT_EQ(Relayctl(Line({"vkd", "compare", File("sheet.prj")})).code, 0);

    // Parameters the same way: the relay keeps its old value of parameter 11 (register 110).
    ShiftSettings(File("sheet.prj"), File("params.prj"), {9, 10}, 1, true);
    sim_->Say("keep 110");
    r = Relayctl(Line({"vkd", "params", "put", "--yes", File("params.prj")}));
    EXPECT_EQ(r.code, 1) << Show(r);
    const QStringList named = r.err.split('\n').filter(QStringLiteral("not kept by the relay"));
    ASSERT_EQ(named.size(), 1) << Show(r);
    r = Relayctl(Line({"vkd", "compare", File("params.prj")}));
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(Lines(r.out).size(), 2) << Show(r);
    EXPECT_TRUE(Lines(r.out)[1].startsWith(QStringLiteral("参数,11,"))) << Show(r);
    // Section 2 of the compare row is the parameter's name, and the put's error line must carry
    // the same name.
    EXPECT_TRUE(named[0].contains(Lines(r.out)[1].section(',', 2, 2))) << Show(r);
}

// A setting kept to three decimals goes into the information workbook with two. Putting that
// workbook back must leave the relay's value alone instead of rounding it.
TEST(VkdWorkbook, PuttingItsOwnExportBackChangesNothing) {
    QTemporaryDir dir;
    MakeCompanelDir(dir.path());
    const QString ini = dir.filePath(QStringLiteral("配置文件/VKD2950.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray table = file.readAll();
    // 差动速断定值 (setting 3, 1733 raw) divided by 1000: 1.733.
    const int name =
        table.indexOf(QByteArray("3.Name=") + support::ToGbk(QStringLiteral("差动速断定值")));
    // The name is searched for in GBK, the bytes the table holds. The 9 bytes replaced are
    // "3.CC2=100" without the line end, so \r\n stays. When the name is not found, the search
    // starts at byte 0.
    const int at = table.indexOf("3.CC2=100\r\n", name > 0 ? name : 0);
    ASSERT_GT(at, 0);
    table.replace(at, 9, "3.CC2=1000");
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(table), table.size());
    file.close();
    // --ini makes the simulator read the same edited table that the program reads from the folder.
    auto sim = StartVkd(dir.path(), 3, {QStringLiteral("--ini"), ini});
    const QStringList line{"--dir", dir.path(), "--port", "3"};

    Result r = Relayctl(QStringList{"vkd", "settings", "get"} + line);
    ASSERT_EQ(r.code, 0) << Show(r);
    // Three decimals in the output show that the edited table is in use on both sides.
    ASSERT_TRUE(r.out.contains(QStringLiteral("3,差动速断定值,1.733"))) << Show(r);
    r = Relayctl(QStringList{"vkd", "params", "get", dir.filePath("relay.prj")} + line);
    ASSERT_EQ(r.code, 0) << Show(r);
    r = Relayctl(QStringList{"vkd", "params", "get", dir.filePath("relay.xls")} + line);
    ASSERT_EQ(r.code, 0) << Show(r);
    r = Relayctl(QStringList{"vkd", "compare", dir.filePath("relay.xls")} + line);
    EXPECT_EQ(r.code, 0) << Show(r);
    // The workbook, written with two decimals, is put back, and comparing against relay.prj, saved
    // before the put, must still give exit 0.
    r = Relayctl(QStringList{"vkd", "settings", "put", "--yes", dir.filePath("relay.xls")} + line);
    EXPECT_EQ(r.code, 0) << Show(r);
    r = Relayctl(QStringList{"vkd", "compare", dir.filePath("relay.prj")} + line);
    EXPECT_EQ(r.code, 0) << Show(r);
}

TEST(RelayctlUsage, ExitCodesAndLanguage) {
    struct Case {
        QStringList args;
        int code;
        const char* says; // on stdout or stderr
    };
    // The codes seen here are 2 for usage errors and 0 for help. Every help text must mention an
    // option of its command.
    const Case cases[] = {
        {{}, 2, "usage"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"vkd", "values", "--bogus"}, 2, "unknown option --bogus"},
        {{"vkd", "compare"}, 2, "usage: relayctl vkd compare FILE"},
        {{"vkd", "values", "--port", "0"}, 2, "--port must be a whole number in 1..255"},
        {{"vkd", "settings", "put", "--help"}, 0, "--yes"},
        {{"pq", "settings", "put", "--help"}, 0, "--zone"},
        {{"audit", "--help"}, 0, "--apply"},
        {{"--help"}, 0, "pq plates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = Relayctl(c.args);
        EXPECT_EQ(r.code, c.code) << Show(r);
        EXPECT_TRUE((r.out + r.err).contains(QString::fromUtf8(c.says))) << Show(r);
    }
    // The same usage error under a Chinese locale keeps exit 2 and prints 用法.
    const Result zh = Relayctl({"vkd", "compare"}, QStringLiteral("zh_CN.UTF-8"));
    EXPECT_EQ(zh.code, 2);
    EXPECT_TRUE(zh.err.contains(QStringLiteral("用法"))) << Show(zh);

    // A port with nothing behind it is a link failure.
    QTemporaryDir dir;
    MakeCompanelDir(dir.path());
    // No simulator serves COM9, so the run is a link failure with exit 3.
    Result r = Relayctl({"vkd", "values", "--dir", dir.path(), "--port", "9"});
    EXPECT_EQ(r.code, 3) << Show(r);

    // A line-up in INI form: the audit still reports the relay it could not reach; a line-up
    // naming an unknown family is refused before any relay is visited.
    const QString ini = dir.filePath(QStringLiteral("lineup.ini"));
    // Each call rewrites lineup.ini from the start, and the file is closed when f leaves scope.
    const auto write = [&](const QByteArray& text) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // The ; line is a comment, and the section name becomes the relay's name. The audit's first
    // data row gives the name, vkd, COM9 and 无法连接, with the other cells empty.
    write("; bay 1\n[进线柜]\nfamily=vkd\nport=9\naddress=1\nfile=sheets/a.prj\n");
    r = Relayctl({"audit", ini, "--vkd-dir", dir.path(), "--out", dir.filePath("report")});
    EXPECT_EQ(r.code, 3) << Show(r);
    EXPECT_EQ(Lines(r.out).value(1), QStringLiteral("进线柜,vkd,COM9,,,无法连接,,,,")) << Show(r);
    // An unknown family gives usage exit 2 and no report workbook.
    write("[x]\nfamily=modbus\nport=9\nfile=a.prj\n");
    r = Relayctl({"audit", ini, "--vkd-dir", dir.path(), "--out", dir.filePath("report2")});
    EXPECT_EQ(r.code, 2) << Show(r);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("report2.xls")));
}

// Each test gets a fresh folder and a network simulator on a free TCP port. Net appends the
// listen, relay, address, poll and beacon options to every command.
class PqCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        MakeLanpanelDir(dir_.path());
        port_ = FreeTcpPort();
        sim_ = StartPq(port_);
    }
    QStringList Net(const QStringList& words) const {
        return words + QStringList{"--dir",
                                   dir_.path(),
                                   "--listen",
                                   QString::number(port_),
                                   "--local-only",
                                   "--relay",
                                   "127.0.0.1",
                                   "--address",
                                   "1",
                                   "--poll",
                                   "200",
                                   "--beacon-port",
                                   "0"};
    }
    QString File(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir_;
    quint16 port_ = 0;
    std::unique_ptr<Child> sim_;
};

TEST_F(PqCli, ReadsValuesSettingsAndPlatesAfterIdentifying) {
    Result r = Relayctl(Net({"pq", "values"}));
    ASSERT_EQ(r.code, 0) << Show(r);
    const QStringList values = Lines(r.out);
    EXPECT_EQ(values.value(0), QStringLiteral("通道,单位,类型,数值"));
    // The first value row starts with Ia, and every row after the header is either 遥信 or 遥测.
    EXPECT_TRUE(values.value(1).startsWith(QStringLiteral("Ia,A,遥测,2.5"))) << Show(r);
    EXPECT_EQ(values.filter(QStringLiteral("遥信")).size() + values.filter("遥测").size(),
              values.size() - 1);

    r = Relayctl(Net({"pq", "settings", "get", "--zone", "2", "--json"}));
    ASSERT_EQ(r.code, 0) << Show(r);
    const QJsonArray settings = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_GE(settings.size(), 3);
    EXPECT_EQ(settings[1].toObject().value("名称").toString(), QStringLiteral("过流I段电流定值"));
    EXPECT_EQ(settings[1].toObject().value("数值").toString(), QStringLiteral("5.35"));

    r = Relayctl(Net({"pq", "plates"}));
    ASSERT_EQ(r.code, 0) << Show(r);
    EXPECT_EQ(Lines(r.out).size(), 9);
    EXPECT_EQ(Lines(r.out).value(3), QStringLiteral("3,零序过流投入,退出"));

    // No relay calls at this port: a link failure once the wait is over.
    r = Relayctl({"pq", "values", "--dir", dir_.path(), "--listen", QString::number(FreeTcpPort()),
                  "--local-only", "--relay", "127.0.0.1", "--beacon-port", "0", "--timeout", "2"});
    EXPECT_EQ(r.code, 3) << Show(r);
}

TEST_F(PqCli, PutReadsBackAndNamesTheSettingTheRelayDidNotKeep) {
    Result r = Relayctl(Net({"pq", "settings", "get", "--zone", "2", File("zone2.xls")}));
    ASSERT_EQ(r.code, 0) << Show(r);
    r = Relayctl(Net({"pq", "compare", "--zone", "2", File("zone2.xls")}));
    EXPECT_EQ(r.code, 0) << Show(r);
    // Entries 2 and 3 shifted by 0.2 give two difference rows under the header.
    ShiftWorkbook(File("zone2.xls"), {2, 3}, 0.2);
    r = Relayctl(Net({"pq", "compare", "--zone", "2", File("zone2.xls")}));
    EXPECT_EQ(r.code, 1) << Show(r);
    EXPECT_EQ(Lines(r.out).size(), 3);

    // After this console line, the put exits 1 naming only 过流I段电流定值, and compare still finds that
    // single row.
    sim_->Say("keep 2");
    r = Relayctl(Net({"pq", "settings", "put", "--zone", "2", "--yes", File("zone2.xls")}));
    EXPECT_EQ(r.code, 1) << Show(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("过流I段电流定值"))) << Show(r);
    EXPECT_FALSE(r.err.contains(QStringLiteral("过流I段时间定值"))) << Show(r);
    r = Relayctl(Net({"pq", "compare", "--zone", "2", File("zone2.xls")}));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Lines(r.out).size(), 2) << Show(r);
}

// A line-up of five: two serial relays (one equal, one different), two network relays calling
// from their own loopback addresses (one equal, one different) and a serial relay not there.
TEST(AuditCli, WritesOneRowPerDifferenceAndAppliesWhatDiffers) {
    QTemporaryDir work;
    const QString vkdDir = work.filePath(QStringLiteral("companel"));
    const QString pqDir = work.filePath(QStringLiteral("lanpanel"));
    MakeCompanelDir(vkdDir);
    MakeLanpanelDir(pqDir);
    auto v3 = StartVkd(vkdDir, 3);
    // The COM4 simulator answers at address 2, as the V4 row of the line-up expects.
    auto v4 = StartVkd(vkdDir, 4, {QStringLiteral("--address"), QStringLiteral("2")});
    const quint16 port = FreeTcpPort();
    // Both network simulators call the same port and are told apart by their source addresses .2
    // and .3.
    auto p2 = StartPq(port, QStringLiteral("127.0.0.2"));
    auto p3 = StartPq(port, QStringLiteral("127.0.0.3"));
    const QStringList net{"--listen",
                          QString::number(port),
                          "--local-only",
                          "--address",
                          "1",
                          "--poll",
                          "200",
                          "--beacon-port",
                          "0",
                          "--dir",
                          pqDir};

    // The sheets: what each relay holds, one of each family changed.
    const auto at = [&](const char* name) { return work.filePath(QString::fromUtf8(name)); };
    Result r = Relayctl({"vkd", "params", "get", "--dir", vkdDir, "--port", "3", at("v3.prj")});
    ASSERT_EQ(r.code, 0) << Show(r);
    r = Relayctl(
        {"vkd", "params", "get", "--dir", vkdDir, "--port", "4", "--address", "2", at("v4.prj")});
    ASSERT_EQ(r.code, 0) << Show(r);
    // v4.prj is shifted in place: setting 3 rises by 5 raw units, from 17.33 to 17.38.
    ShiftSettings(at("v4.prj"), at("v4.prj"), {2}, 5);
    r = Relayctl(
        QStringList{"pq", "settings", "get", "--zone", "2", "--relay", "127.0.0.2", at("p.xls")} +
        net);
    ASSERT_EQ(r.code, 0) << Show(r);
    ASSERT_TRUE(QFile::copy(at("p.xls"), at("p3.xls")));
    ShiftWorkbook(at("p3.xls"), {2}, 0.5);

    QFile lineup(at("lineup.csv"));
    ASSERT_TRUE(lineup.open(QIODevice::WriteOnly));
    // V9 points at COM9, where no simulator runs, so the audit reports it unreachable and exits 3.
    lineup.write("name,family,target,address,file,zone\n"
                 "V3,vkd,3,1,v3.prj,\n"
                 "V4,vkd,4,2,v4.prj,\n"
                 "P2,pq,127.0.0.2,1,p.xls,2\n"
                 "P3,pq,127.0.0.3,1,p3.xls,2\n"
                 "V9,vkd,9,1,v3.prj,\n");
    lineup.close();
    const QStringList audit{"audit",
                            at("lineup.csv"),
                            "--vkd-dir",
                            vkdDir,
                            "--pq-dir",
                            pqDir,
                            "--listen",
                            QString::number(port),
                            "--local-only",
                            "--poll",
                            "200",
                            "--beacon-port",
                            "0",
                            "--out",
                            at("report")};
    r = Relayctl(audit);
    EXPECT_EQ(r.code, 3) << Show(r); // one relay unreachable
    EXPECT_TRUE(QFileInfo(at("report.pdf")).size() > 0);

    // Data rows are read from sheet row 2 on, since the first row holds the field names and field
    // 5 is 结果.
    const auto workbook = [&] {
        std::vector<QStringList> rows;
        CSpreadSheet sheet(at("report.xls"), QStringLiteral("线路审核"), false);
        EXPECT_TRUE(sheet.Exists()) << sheet.LastError().toStdString();
        EXPECT_EQ(sheet.FieldNames().value(5), QStringLiteral("结果"));
        QStringList cells;
        for (int i = 2; i <= sheet.RowCount() && sheet.SplitRow(cells, i); ++i)
            rows.push_back(cells);
        return rows;
    };
    std::vector<QStringList> rows = workbook();
    ASSERT_EQ(rows.size(), 5u) << Show(r);
    // value() returns an empty string past the end of a row, so a short row never throws.
    const auto cols = [](const QStringList& row, std::initializer_list<int> which) {
        QStringList out;
        for (int c : which)
            out << row.value(c);
        return out;
    };
    // Columns used below: 0 is the name, 2 the port, 3 the model, 4 the version, 5 the result, 6
    // the setting, 7 the relay's value, 8 the file's value and 9 the value read back.
    EXPECT_EQ(cols(rows[0], {0, 3, 4, 5}), (QStringList{"V3", "VKD2950", "V1.640", "一致"}));
    EXPECT_EQ(cols(rows[1], {0, 5, 6, 7, 8}),
              (QStringList{"V4", "不同", "差动速断定值", "17.33", "17.38"}));
    EXPECT_EQ(cols(rows[2], {0, 4, 5}), (QStringList{"P2", "V2.10", "一致"}));
    EXPECT_EQ(cols(rows[3], {0, 5, 6, 7, 8}),
              (QStringList{"P3", "不同", "过流I段电流定值", "5.35", "5.85"}));
    EXPECT_EQ(cols(rows[4], {0, 2, 5}), (QStringList{"V9", "COM9", "无法连接"}));

    // --apply mends both differences, reads them back and records them.
    r = Relayctl(audit + QStringList{"--apply", "--yes"});
    EXPECT_EQ(r.code, 3) << Show(r);
    rows = workbook();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(cols(rows[1], {0, 5, 9}), (QStringList{"V4", "已下载", "17.38"}));
    EXPECT_EQ(cols(rows[3], {0, 5, 9}), (QStringList{"P3", "已下载", "5.85"}));
    std::vector<QStringList> changes;
    QString error;
    ASSERT_TRUE(records::ReadChangeRecord(
        vkdDir + QStringLiteral("/信息导出/定值修改记录_VKD2950_2.csv"), &changes, &error))
        << error.toStdString();
    // The address-2 relay's record holds one row, marked 一致 after read-back, and the network side
    // leaves a file under 定值导出.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].mid(7), (QStringList{"差动速断定值", "17.33", "17.38", "一致"}));
    EXPECT_FALSE(QDir(pqDir + QStringLiteral("/定值导出")).entryList(QDir::Files).isEmpty());

    // An audit run again after applying must find no 不同 row.
    r = Relayctl(audit);
    EXPECT_EQ(r.code, 3) << Show(r);
    for (const QStringList& row : workbook())
        EXPECT_NE(row.value(5), QStringLiteral("不同")) << row.join(',').toStdString();
}

} // namespace
