#include "common/trend/live_values.h"

#include "common/support/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace trend {
namespace {

// A polling thread publishes: the batches reach the store and the file on the hub's thread, in
// the order they were given.
TEST(LiveValues, BatchesFromAnotherThreadArriveInOrderAtStoreAndRecorder) {
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    LiveValues hub;
    QString error;
    ASSERT_TRUE(hub.StartRecording(QStringLiteral("VKD2950"), QStringLiteral("1"), &error))
        << error.toStdString();
    EXPECT_EQ(QFileInfo(hub.Recorder().FilePath()).absolutePath(),
              QDir(dir.path()).filePath(QStringLiteral("数据记录")));
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    std::thread poller([&] {
        for (int i = 0; i < 50; ++i)
            hub.Publish({records::Sample{t0 + i, -1, QStringLiteral("Ia"), QStringLiteral("A"),
                                         records::SampleKind::kMeasured, double(i)}});
    });
    poller.join();
    for (int i = 0; i < 1000 && hub.Store().Generation() < 50; ++i)
        QCoreApplication::processEvents();
    const std::vector<TrendPoint> points = hub.Store().Points(0, t0, t0 + 49);
    ASSERT_EQ(points.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(points[static_cast<std::size_t>(i)].value, i);
    ASSERT_TRUE(hub.StopRecording());
    EXPECT_EQ(hub.Recorder().RowsWritten(), 50);
}

// A relay change published between two batches from the polling thread comes between them on
// the hub's thread, even when both batches wait in the queue when the change is published:
// otherwise the next relay's first values would land in the previous relay's file.
TEST(LiveValues, ARelayChangeKeepsItsPlaceAmongTheBatches) {
    LiveValues hub;
    QStringList seen;
    QObject::connect(&hub.Tap(), &records::SampleTap::Samples,
                     [&](const records::SampleBatch& b) { seen << b.front().channel; });
    QObject::connect(&hub, &LiveValues::RelayChanged, [&] { seen << QStringLiteral("|"); });
    std::thread poller([&] {
        hub.Publish({records::Sample{1, -1, QStringLiteral("a"), QString(),
                                     records::SampleKind::kMeasured, 1.0}});
        hub.PublishRelayChange();
        hub.Publish({records::Sample{2, -1, QStringLiteral("b"), QString(),
                                     records::SampleKind::kMeasured, 2.0}});
    });
    poller.join();
    for (int i = 0; i < 1000 && seen.size() < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("|"), QStringLiteral("b")}));
    // On the hub's own thread the change is told at once.
    hub.PublishRelayChange();
    EXPECT_EQ(seen.size(), 4);
}

TEST(LiveValues, ValuesAreWantedWhileRecordingOrWatched) {
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    LiveValues hub;
    QSignalSpy wanted(&hub, &LiveValues::ValuesWantedChanged);
    EXPECT_FALSE(hub.ValuesWanted());
    hub.SetWatched(true);
    QString error;
    ASSERT_TRUE(hub.StartRecording(QStringLiteral("M"), QStringLiteral("1"), &error));
    hub.SetWatched(false);
    EXPECT_TRUE(hub.ValuesWanted()) << "still recording";
    hub.StopRecording();
    EXPECT_FALSE(hub.ValuesWanted());
    ASSERT_EQ(wanted.size(), 2);
    EXPECT_TRUE(wanted[0][0].toBool());
    EXPECT_FALSE(wanted[1][0].toBool());
}

} // namespace
} // namespace trend
