#include "common/trend/live_values_view.h"

#include "common/support/appdir.h"
#include "common/trend/trend_window.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace trend {
namespace {

// The buttons a main window places: recording starts and stops with lines that say where the
// file is and how many rows it got; another relay restarts it in a file of its own; the trend
// window, while shown, makes the hub ask for values on every page.
TEST(LiveValuesView, RecordButtonTrendWindowAndTheirLines) {
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    LiveValues hub;
    QWidget owner;
    auto* record = new QPushButton(QStringLiteral("开始记录"), &owner);
    auto* trends = new QPushButton(QStringLiteral("趋势图"), &owner);
    auto view = std::make_unique<LiveValuesView>(hub, &owner);
    QString address = QStringLiteral("1");
    view->CurrentRelay = [&] { return LiveValuesView::Relay{QStringLiteral("VKD2950"), address}; };
    QStringList lines;
    view->Tell = [&](const QString& text, bool) { lines << text; };
    view->SetRecordButton(record);
    view->SetTrendButton(trends);
    view->SetIntervalSeconds(10);
    EXPECT_EQ(hub.Recorder().MinIntervalMs(), 10'000);
    EXPECT_TRUE(record->toolTip().contains(QStringLiteral("每 10 秒"))) << record->toolTip().toStdString();

    record->click();
    ASSERT_TRUE(hub.Recording());
    EXPECT_EQ(record->text(), QStringLiteral("停止记录"));
    const QString first = hub.Recorder().FilePath();
    EXPECT_EQ(lines.value(0), QStringLiteral("开始记录：") +
                                  QDir::toNativeSeparators(QStringLiteral("数据记录/") +
                                                           QFileInfo(first).fileName()));
    records::Sample s;
    s.pc_ms = QDateTime::currentMSecsSinceEpoch();
    s.channel = QStringLiteral("Ia");
    s.value = 1;
    hub.Publish({s});

    address = QStringLiteral("2");
    view->RelayChanged();
    EXPECT_TRUE(hub.Recording());
    EXPECT_TRUE(QFileInfo(hub.Recorder().FilePath()).fileName().startsWith("VKD2950_2_"));
    EXPECT_TRUE(lines.value(1).startsWith(QStringLiteral("停止记录，共 1 行："))) << lines.value(1).toStdString();
    record->click();
    EXPECT_FALSE(hub.Recording());
    EXPECT_EQ(record->text(), QStringLiteral("开始记录"));

    EXPECT_FALSE(hub.ValuesWanted());
    trends->click();
    ASSERT_NE(view->Trends(), nullptr);
    EXPECT_TRUE(view->Trends()->isVisible());
    EXPECT_TRUE(hub.ValuesWanted()) << "a trend window shows the values";
    view->Trends()->hide();
    EXPECT_FALSE(hub.ValuesWanted());
    view.reset(); // takes the trend window with it
}

} // namespace
} // namespace trend
