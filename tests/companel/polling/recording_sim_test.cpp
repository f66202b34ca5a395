// Recording against the relay simulator: the file holds one row per decoded value change, and
// each row's value and times agree with what the simulated relay reported at that moment.

#include "common/records/csv_row.h"
#include "common/records/sample_tap.h"
#include "common/records/value_recorder.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "companel/link/port_name.h"
#include "companel/polling/management_thread.h"
#include "tools/vkd2950-sim/simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <gtest/gtest.h>

using namespace companel;

namespace {

QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}

// Hands each decoded poll to the tap on the test's thread, as the window reporter does.
class TapReporter : public SilentReporter {
public:
    explicit TapReporter(records::SampleTap& tap) : tap_(tap) {}
    void ValuesDecoded(const records::SampleBatch& batch) override {
        QMetaObject::invokeMethod(
            &tap_, [this, batch] { tap_.Publish(batch); }, Qt::QueuedConnection);
    }

private:
    records::SampleTap& tap_;
};

template <typename Pred> bool PumpUntil(Pred pred, int ms = 30000) {
    for (int waited = 0; !pred(); waited += 5) {
        if (waited > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return true;
}

qint64 ParseTime(const QString& text) {
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return t.isValid() ? t.toMSecsSinceEpoch() : -1;
}

QList<QStringList> CsvRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith(records::CsvBom()))
        bytes.remove(0, records::CsvBom().size());
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n")))
        if (!line.isEmpty())
            rows << records::SplitCsvLine(line);
    if (!rows.isEmpty())
        rows.removeFirst(); // the header
    return rows;
}

} // namespace

TEST(RecordingAgainstTheSimulator, OneRowPerChangeMatchingTheRelaysSchedule) {
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    ASSERT_TRUE(QDir().mkpath(PortLinkFolder()));
    CompanelState state;
    state.LoadTables(SampleIni());
    vkdsim::DeviceOptions options;
    options.SignalPeriodSeconds = 0; // inputs change only when the test says
    QString error;
    auto device = vkdsim::LoadDevice(SampleIni(), options, vkdsim::Simulator::NowMs(), &error);
    ASSERT_TRUE(device) << error.toStdString();
    vkdsim::FaultSettings faults;
    faults.Pacing = false;
    vkdsim::Simulator sim(std::move(device), faults);
    ASSERT_TRUE(sim.OpenPty(&error)) << error.toStdString();
    ASSERT_TRUE(sim.LinkAs(PortLinkFolder() + "/COM3", &error)) << error.toStdString();
    ASSERT_TRUE(sim.Start());

    records::SampleTap tap;
    std::vector<records::Sample> published;
    QObject::connect(&tap, &records::SampleTap::Samples, [&](const records::SampleBatch& b) {
        published.insert(published.end(), b.begin(), b.end());
    });
    records::ValueRecorder recorder;
    ASSERT_TRUE(recorder.Start(&tap, dir.filePath("数据记录"), "VKD2950", "1", &error));

    // An input that the test closes and opens again at known moments.
    const std::size_t input = 0;
    const QString inputName =
        support::FieldText(state.Tables.Signals.Name[input], companel::kTextSize);
    SerialPort port;
    TapReporter out(tap);
    ASSERT_TRUE(port.Open(3));
    auto thread = std::make_unique<ManagementThread>(state, port, out, PollTiming{100, 1, 5000});
    ASSERT_TRUE(thread->Start());
    auto polls = [&] {
        int n = 0;
        for (const records::Sample& s : published)
            n += s.kind == records::SampleKind::kBinary && s.channel == inputName;
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return polls() >= 4; }));
    const bool initial = sim.WithDevice([&](vkdsim::Device& d) { return d.Signal(input); });
    const qint64 closedAt = vkdsim::Simulator::NowMs();
    sim.WithDevice([&](vkdsim::Device& d) { d.SetSignal(input, !initial); });
    const int before = polls();
    ASSERT_TRUE(PumpUntil([&] { return polls() >= before + 4; }));
    const qint64 openedAt = vkdsim::Simulator::NowMs();
    sim.WithDevice([&](vkdsim::Device& d) { d.SetSignal(input, initial); });
    const int later = polls();
    ASSERT_TRUE(PumpUntil([&] { return polls() >= later + 4; }));
    thread.reset();
    QCoreApplication::processEvents();
    ASSERT_TRUE(recorder.Stop());

    // What the file must hold: each channel's first value, then each change, in order.
    QList<QStringList> expected;
    QMap<QString, QString> last;
    for (const records::Sample& s : published) {
        const QString key = (s.kind == records::SampleKind::kBinary ? "B" : "M") + s.channel;
        const QString text = records::RecordingValueText(s);
        if (last.contains(key) && last[key] == text)
            continue;
        last[key] = text;
        expected << records::RecordingFields(s);
    }
    const QList<QStringList> rows = CsvRows(recorder.FilePath());
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows, expected);
    // The moving telemetry gave rows beyond the first values.
    EXPECT_GT(rows.size(), last.size());

    // Every row against the relay: its clock (whole seconds) dates the answer; the PC's stamp
    // follows within the answer's transfer; the value is what the relay reported then.
    const auto& yc = state.Tables.Telemetry;
    int telemetryRows = 0;
    QStringList inputRows;
    for (const QStringList& r : rows) {
        ASSERT_EQ(r.size(), 6);
        const qint64 pc = ParseTime(r[0]);
        const qint64 relay = ParseTime(r[1]);
        ASSERT_GE(relay, 0) << r.join(',').toStdString();
        EXPECT_EQ(relay % 1000, 0);
        EXPECT_GE(pc, relay);
        EXPECT_LT(pc, relay + 1000 + 5000); // a loaded machine may hold the answer up
        if (r[4] == QStringLiteral("遥信")) {
            if (r[2] == inputName)
                inputRows << r[5] + "@" + r[0];
            continue;
        }
        ++telemetryRows;
        const double value = r[5].toDouble();
        bool matched = false;
        for (std::size_t i = 0; i < yc.Number && !matched; ++i) {
            if (support::FieldText(yc.Name[i], companel::kTextSize).trimmed() != r[2])
                continue;
            sim.WithDevice([&](vkdsim::Device& d) {
                for (qint64 t = relay; t < relay + 1000 && !matched; ++t) {
                    const double reported = d.ReportedValue(i, t);
                    matched = std::fabs(reported - value) <= 1e-6 * std::fabs(reported) + 1e-6;
                }
            });
        }
        EXPECT_TRUE(matched) << r.join(',').toStdString();
    }
    EXPECT_GT(telemetryRows, 0);
    // The input: as it was, changed after the test changed it, back after it changed it back.
    ASSERT_EQ(inputRows.size(), 3) << inputRows.join(' ').toStdString();
    const QString was = initial ? "1@" : "0@";
    const QString changed = initial ? "0@" : "1@";
    EXPECT_TRUE(inputRows[0].startsWith(was));
    EXPECT_TRUE(inputRows[1].startsWith(changed));
    EXPECT_TRUE(inputRows[2].startsWith(was));
    EXPECT_GE(ParseTime(inputRows[1].mid(2)), closedAt);
    EXPECT_GE(ParseTime(inputRows[2].mid(2)), openedAt);
}
