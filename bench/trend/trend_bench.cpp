// Memory and repaint cost of the trend store and window under a long recording.
//
// Feeds a store, through a sample tap as the programs do, with polls of a full point table
// (128 telemetry values and 128 binary inputs by default, three polls a second) on a clock that
// runs `speed` times faster than the wall clock, while a trend window (offscreen, shown, four
// channels checked) redraws from it as it does in a program. Prints the resident memory every
// ten simulated minutes, then what one redraw of the plot costs, with 4 and with 8 channels
// checked (the 8: six measured values and two inputs).
//
//   trend_bench [real minutes=6] [speed=10] [telemetry=128] [inputs=128] [polls/s=3]
//               [redraws measured=40] [filled minutes=60]
//
// With 0 real minutes the store is filled at once with `filled minutes` of polls, up to now,
// and only the redraws are measured.

#include "common/records/sample_tap.h"
#include "common/trend/trend_store.h"
#include "common/trend/trend_window.h"

#include <QApplication>
#include <QChartView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double RssMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Arg(int argc, char** argv, int i, double fallback) {
    return argc > i ? std::atof(argv[i]) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double realMinutes = Arg(argc, argv, 1, 6);
    const double speed = Arg(argc, argv, 2, 10);
    const int telemetry = static_cast<int>(Arg(argc, argv, 3, 128));
    const int inputs = static_cast<int>(Arg(argc, argv, 4, 128));
    const double pollsPerSecond = Arg(argc, argv, 5, 3);
    const double filledMinutes = Arg(argc, argv, 7, 60);

    std::vector<QString> names;
    for (int i = 0; i < telemetry; ++i)
        names.push_back(QStringLiteral("遥测%1").arg(i + 1));
    for (int i = 0; i < inputs; ++i)
        names.push_back(QStringLiteral("遥信%1").arg(i + 1));

    records::SampleTap tap;
    trend::TrendStore store;
    QObject::connect(&tap, &records::SampleTap::Samples,
                     [&](const records::SampleBatch& b) { store.Add(b); });
    trend::TrendWindow window(&store);
    window.resize(960, 600);
    window.show();

    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const qint64 pollMs = static_cast<qint64>(1000.0 / pollsPerSecond);
    qint64 polls = 0;
    qint64 samples = 0;
    qint64 nextReportMin = 0;
    QElapsedTimer wall;
    wall.start();
    std::printf("trend_bench: %.1f real min at %gx, %d telemetry + %d inputs, %g polls/s\n",
                realMinutes, speed, telemetry, inputs, pollsPerSecond);
    std::printf("%9s %9s %11s %12s %9s\n", "sim min", "RSS MB", "store MB", "full points",
                "buckets");

    auto poll = [&](qint64 simMs) {
        records::SampleBatch batch;
        batch.reserve(names.size());
        const double t = static_cast<double>(simMs - start) / 1000.0;
        for (int i = 0; i < telemetry; ++i) {
            records::Sample s;
            s.pc_ms = simMs;
            s.channel = names[static_cast<std::size_t>(i)];
            s.unit = i % 3 == 0 ? QStringLiteral("A") : i % 3 == 1 ? QStringLiteral("kV") : "Hz";
            s.value = 100.0 + 10.0 * std::sin(t / (30.0 + i)) + 0.1 * ((polls * 7 + i) % 13);
            batch.push_back(std::move(s));
        }
        for (int i = 0; i < inputs; ++i) {
            records::Sample s;
            s.pc_ms = simMs;
            s.channel = names[static_cast<std::size_t>(telemetry + i)];
            s.kind = records::SampleKind::kBinary;
            s.value = ((simMs / 60000) + i) % 7 == 0 ? 1 : 0;
            batch.push_back(std::move(s));
        }
        samples += static_cast<qint64>(batch.size());
        tap.Publish(batch);
    };

    if (realMinutes <= 0) {
        // Polls up to now, so the live view shows a full hour when it follows the clock.
        const qint64 first = start - static_cast<qint64>(filledMinutes * 60000);
        for (qint64 t = first; t <= start; t += pollMs, ++polls)
            poll(t);
    }

    bool checked = false;
    QTimer feed;
    feed.setInterval(20);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const qint64 simNow = start + static_cast<qint64>(wall.elapsed() * speed);
        while (start + polls * pollMs <= simNow) {
            poll(start + polls * pollMs);
            ++polls;
        }
        if (!checked && store.ChannelCount() > 0) {
            for (const QString& name : {names[0], names[1], names[2]})
                window.SetChannelChecked(name, true);
            if (inputs > 0)
                window.SetChannelChecked(names[static_cast<std::size_t>(telemetry)], true);
            window.SetSpanMinutes(60);
            checked = true;
        }
        const qint64 simMin = (simNow - start) / 60000;
        if (simMin >= nextReportMin) {
            std::printf("%9lld %9.1f %11.1f %12zu %9zu\n", static_cast<long long>(simMin), RssMb(),
                        static_cast<double>(store.ApproxBytes()) / 1048576.0,
                        store.FullPointCount(), store.BucketCount());
            std::fflush(stdout);
            nextReportMin = simMin + 10;
        }
        if (realMinutes <= 0 || wall.elapsed() >= static_cast<qint64>(realMinutes * 60000))
            app.quit();
    });
    feed.start();
    app.exec();
    std::printf("%9lld %9.1f %11.1f %12zu %9zu   (end)\n",
                static_cast<long long>((polls * pollMs) / 60000), RssMb(),
                static_cast<double>(store.ApproxBytes()) / 1048576.0, store.FullPointCount(),
                store.BucketCount());
    std::printf("fed %lld polls, %lld samples in %.1f s (%.0f samples/s)\n",
                static_cast<long long>(polls), static_cast<long long>(samples),
                wall.elapsed() / 1000.0, samples * 1000.0 / std::max<qint64>(1, wall.elapsed()));

    // One redraw: the series from the store, then the plot painted. Counted in this thread's
    // processor time, which a machine busy with other work does not inflate.
    const int rounds = static_cast<int>(Arg(argc, argv, 6, 40));
    auto measure = [&](int channels) {
        for (int span : {1, 60, 0}) {
            window.SetSpanMinutes(span);
            double refreshMs = 0;
            double paintMs = 0;
            for (int r = 0; r < rounds; ++r) {
                double t = CpuMs();
                window.Refresh();
                refreshMs += CpuMs() - t;
                t = CpuMs();
                const QPixmap painted = window.ChartView()->grab();
                paintMs += CpuMs() - t;
                if (painted.isNull())
                    return false;
            }
            std::printf("redraw, span %-11s %d channels: series %6.2f ms + paint %6.2f ms = "
                        "%6.2f ms (CPU)\n",
                        span ? qPrintable(QStringLiteral("%1 min,").arg(span)) : "whole store,",
                        channels, refreshMs / rounds, paintMs / rounds,
                        (refreshMs + paintMs) / rounds);
        }
        return true;
    };
    if (!measure(4))
        return 1;
    // Eight: six measured values over three units and two inputs.
    for (int i = 3; i < std::min(telemetry, 6); ++i)
        window.SetChannelChecked(names[static_cast<std::size_t>(i)], true);
    if (inputs > 1)
        window.SetChannelChecked(names[static_cast<std::size_t>(telemetry + 1)], true);
    if (!measure(static_cast<int>(window.CheckedChannels().size())))
        return 1;
    return 0;
}
