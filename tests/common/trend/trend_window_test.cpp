/*
 * Tests for TrendWindow, which draws the channels held in a TrendStore. Each test fills a store
 * through Value and FeedTenMinutes, builds a window on it, sets the span, calls Refresh, and then
 * reads the series and axes back through the window's accessors. The tests cover axes per unit and
 * stepped inputs, pausing and scrolling back, PNG export with a title band, replaying a CSV
 * recording, breaking lines where polls stopped, the accessibility tree, and palette contrast. The
 * Inform and RelayName hooks are set before the calls that use them.
 */
#include "common/trend/trend_window.h"

#include "common/records/csv_row.h"
#include "common/support/appdir.h"
#include "common/widgets/contrast.h"

#include <QAccessible>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace trend {
namespace {

// Builds one sample stamped with the PC time in milliseconds. The kind defaults to measured, so
// every binary input passes kBinary explicitly.
records::Sample Value(const QString& channel, const QString& unit, qint64 ms, double value,
                      records::SampleKind kind = records::SampleKind::kMeasured) {
    records::Sample s;
    s.pc_ms = ms;
    s.channel = channel;
    s.unit = unit;
    s.kind = kind;
    s.value = value;
    return s;
}

// Ten minutes up to now, one poll a second: two currents, a voltage and a breaker that closes
// half way through.
void FeedTenMinutes(TrendStore& store, qint64 now) {
    // Counts down so the timestamps rise: second 600 gives now-600000 and second 1 gives now-1000.
    // Ia is 100+second, so the oldest Ia is 700 and the newest is 101, which are the values the
    // tests check.
    for (int second = 600; second >= 1; --second) {
        const qint64 t = now - second * 1000LL;
        // One poll's samples go into a single Add as a brace list; other calls add a single
        // sample.
        store.Add({Value("Ia", "A", t, 100.0 + second), Value("Ib", "A", t, 50.0),
                   Value("Ua", "kV", t, 10.5)});
        // The breaker gets only two samples: 0 at the oldest poll and 1 at the middle one, five
        // minutes before the end.
        if (second == 600 || second == 300)
            store.Add(Value(QStringLiteral("断路器位置"), "", t, second == 600 ? 0 : 1,
                            records::SampleKind::kBinary));
    }
}

// texts and warnings grow together, so index i of each describes the same message.
struct Messages {
    QStringList texts;
    std::vector<bool> warnings;
};

// The lambda keeps a reference to m, so m must outlive every Inform call. It is installed before
// OpenRecording so the first message is caught.
void Capture(TrendWindow& window, Messages& m) {
    window.Inform = [&m](const QString& text, bool warning) {
        m.texts << text;
        m.warnings.push_back(warning);
    };
}

TEST(TrendWindow, PlotsTheCheckedChannelsAgainstOneAxisPerUnitWithInputsAsSteps) {
    TrendStore store;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    FeedTenMinutes(store, now);
    TrendWindow window(&store);
    window.SetSpanMinutes(15);
    window.Refresh();
    // The first channel is shown from the start; the others when checked.
    EXPECT_EQ(window.CheckedChannels(), QStringList{"Ia"});
    for (const char* name : {"Ib", "Ua"})
        ASSERT_TRUE(window.SetChannelChecked(name, true));
    ASSERT_TRUE(window.SetChannelChecked(QStringLiteral("断路器位置"), true));
    // An unknown channel returns false and checks nothing.
    EXPECT_FALSE(window.SetChannelChecked("nope", true));
    window.Refresh();

    QLineSeries* ia = window.SeriesOf("Ia");
    ASSERT_NE(ia, nullptr);
    // Thinned to what the plot's width can show, the first and the last value kept.
    ASSERT_GE(ia->count(), 2);
    // The point count may reach at least 200 even when the plot area is narrow, for example when
    // the window is not shown.
    EXPECT_LE(ia->count(), std::max(200, static_cast<int>(window.Chart()->plotArea().width())));
    // A 15-minute span covers all ten minutes, so the first point is the oldest poll.
    EXPECT_EQ(static_cast<qint64>(ia->at(0).x()), now - 600'000);
    EXPECT_DOUBLE_EQ(ia->at(0).y(), 700.0);
    EXPECT_DOUBLE_EQ(ia->at(ia->count() - 1).y(), 101.0);
    EXPECT_TRUE(ia->name().contains(QStringLiteral("（A）")));

    // Same unit, same axis; another unit on the other side; inputs on their own 0/1 axis.
    QAbstractAxis* amps = window.ValueAxisOf("Ia");
    EXPECT_EQ(window.ValueAxisOf("Ib"), amps);
    ASSERT_NE(window.ValueAxisOf("Ua"), nullptr);
    EXPECT_NE(window.ValueAxisOf("Ua"), amps);
    EXPECT_EQ(amps->alignment(), Qt::AlignLeft);
    EXPECT_EQ(window.ValueAxisOf("Ua")->alignment(), Qt::AlignRight);
    EXPECT_EQ(amps->titleText(), "A");
    EXPECT_NE(qobject_cast<QCategoryAxis*>(window.ValueAxisOf(QStringLiteral("断路器位置"))),
              nullptr);
    auto* ampsRange = qobject_cast<QValueAxis*>(amps);
    ASSERT_NE(ampsRange, nullptr);
    EXPECT_LE(ampsRange->min(), 50.0);
    EXPECT_GE(ampsRange->max(), 700.0);

    // 0 from the start, 1 from half way, held up to the last poll: a step, not a slope.
    QLineSeries* breaker = window.SeriesOf(QStringLiteral("断路器位置"));
    ASSERT_NE(breaker, nullptr);
    const QList<QPointF> steps = breaker->points();
    // Four points: 0 at the start, 0 and then 1 at the same x at the change, and 1 held to the
    // newest poll at now-1000.
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps[1].x(), steps[2].x());
    EXPECT_EQ(steps[1].y(), 0.0);
    EXPECT_EQ(steps[2].y(), 1.0);
    EXPECT_EQ(static_cast<qint64>(steps[3].x()), now - 1000);
    // A second input in a lane of its own above the first, both named on the axis.
    store.Add(Value(QStringLiteral("隔离刀闸"), "", now - 2000, 1, records::SampleKind::kBinary));
    // The series is read without calling Refresh, so checking a channel is expected to redraw it.
    ASSERT_TRUE(window.SetChannelChecked(QStringLiteral("隔离刀闸"), true));
    QLineSeries* isolator = window.SeriesOf(QStringLiteral("隔离刀闸"));
    ASSERT_NE(isolator, nullptr);
    ASSERT_GT(isolator->count(), 0);
    // The second input's value 1 is drawn at 2.5, above the first lane's 0-to-1 range, so the two
    // lanes do not overlap.
    EXPECT_DOUBLE_EQ(isolator->at(0).y(), 2.5);
    auto* lanes = qobject_cast<QCategoryAxis*>(window.ValueAxisOf(QStringLiteral("隔离刀闸")));
    ASSERT_NE(lanes, nullptr);
    EXPECT_EQ(lanes->categoriesLabels(),
              (QStringList{QStringLiteral("断路器位置"), QStringLiteral("隔离刀闸")}));
    EXPECT_LE(lanes->min(), 0.0);
    EXPECT_GE(lanes->max(), 2.5);

    // Values without a unit share no scale: an axis each, named after the channel.
    for (const char* name : {"上层油温", "绕组温度"}) {
        store.Add(Value(QString::fromUtf8(name), QString(), now - 500, 50.0));
        ASSERT_TRUE(window.SetChannelChecked(QString::fromUtf8(name), true));
    }
    QAbstractAxis* oil = window.ValueAxisOf(QStringLiteral("上层油温"));
    ASSERT_NE(oil, nullptr);
    EXPECT_NE(oil, window.ValueAxisOf(QStringLiteral("绕组温度")));
    EXPECT_EQ(oil->titleText(), QStringLiteral("上层油温"));
    // The axis labels take the series' pen colour, which ties each unitless axis to its line.
    EXPECT_EQ(oil->labelsColor(), window.SeriesOf(QStringLiteral("上层油温"))->pen().color());

    ASSERT_TRUE(window.SetChannelChecked("Ib", false));
    EXPECT_EQ(window.SeriesOf("Ib"), nullptr);
    QStringList drawn;
    for (QAbstractSeries* series : window.Chart()->series())
        if (auto* line = qobject_cast<QLineSeries*>(series); line && line->count() > 0)
            drawn << line->name();
    // Six series remain: Ia, Ua, the breaker, the isolator and both temperatures, with Ib
    // unchecked. Empty line series are not counted.
    EXPECT_EQ(drawn.size(), 6) << drawn.join(' ').toStdString();
}

TEST(TrendWindow, PauseHoldsTheViewAndTheHistoryBarScrollsBack) {
    TrendStore store;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    FeedTenMinutes(store, now);
    TrendWindow window(&store);
    // A one-minute span against ten minutes of data leaves the history bar room to scroll.
    window.SetSpanMinutes(1);
    window.Refresh();
    ASSERT_EQ(window.CheckedChannels(), QStringList{"Ia"});
    window.PauseButton()->click();
    EXPECT_TRUE(window.Paused());
    EXPECT_EQ(window.PauseButton()->text(), QStringLiteral("继续"));
    // The view end is taken after pausing and must not move while data keeps arriving.
    const qint64 held = window.ViewEnd();

    // New values arrive while paused: the view stays where it was.
    for (int k = 0; k < 30; ++k)
        store.Add(Value("Ia", "A", now + k * 1000, 1.0));
    window.Refresh();
    EXPECT_EQ(window.ViewEnd(), held);
    QLineSeries* ia = window.SeriesOf("Ia");
    ASSERT_NE(ia, nullptr);
    // The last point may lie at most one poll interval past the held end.
    EXPECT_LE(static_cast<qint64>(ia->at(ia->count() - 1).x()), held + 1000);

    // Back to the oldest minute the store holds.
    QScrollBar* history = window.History();
    EXPECT_TRUE(history->isEnabled());
    // Moving the bar redraws at once; no Refresh follows.
    history->setValue(history->minimum());
    ASSERT_GT(ia->count(), 50);
    EXPECT_EQ(static_cast<qint64>(ia->at(0).x()), now - 600'000);
    // The second-last point must fall in the oldest minute: now-600000+60000 = now-540000. The
    // last point may lie just past the view.
    EXPECT_LE(static_cast<qint64>(ia->at(ia->count() - 2).x()), now - 540'000);

    window.PauseButton()->click();
    EXPECT_FALSE(window.Paused());
    // Resuming jumps to the newest data; the last added Ia is at now+29000.
    EXPECT_GE(window.ViewEnd(), now + 29'000);
}

TEST(TrendWindow, ExportsThePlotAsAPngThatReadsBack) {
    QTemporaryDir dir;
    TrendStore store;
    FeedTenMinutes(store, QDateTime::currentMSecsSinceEpoch());
    TrendWindow window(&store);
    // RelayName supplies the relay text that the picture title must contain.
    window.RelayName = [] { return QStringLiteral("PQ4821 127.0.0.1"); };
    window.resize(900, 560);
    // Shown at a fixed size so the chart has a real plot area and the grab has the same size as
    // the export.
    window.show();
    window.Refresh();
    const QString path = dir.filePath(QStringLiteral("趋势图.png"));
    QString error;
    ASSERT_TRUE(window.ExportPng(path, &error)) << error.toStdString();
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The plot under a title band that names the relay and the time range shown.
    const QSize plot = window.ChartView()->grab().size();
    EXPECT_EQ(image.width(), plot.width());
    EXPECT_GT(image.height(), plot.height());
    const QString title = window.PictureTitle();
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(window.ViewEnd());
    EXPECT_TRUE(title.contains(QStringLiteral("PQ4821 127.0.0.1"))) << title.toStdString();
    EXPECT_TRUE(title.contains(end.toString(QStringLiteral("HH:mm:ss")))) << title.toStdString();
    // No span is set here, and the title's start is ViewEnd minus 300 s, so the default span is
    // five minutes. The start carries the full date; the end only the time.
    EXPECT_TRUE(title.contains(end.addSecs(-300).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))))
        << title.toStdString();
    int inked = 0;
    // The title band is the height the image has beyond the plot grab. Pixels with lightness under
    // 128 in it count as ink.
    const int band = image.height() - plot.height();
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(inked, 50) << "the title is drawn";
    // The line is drawn in the series' colour.
    const QColor line = SeriesColours()[0];
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as line colour when its summed RGB distance from the first palette
            // colour is under 24.
            drawn += std::abs(c.red() - line.red()) + std::abs(c.green() - line.green()) +
                         std::abs(c.blue() - line.blue()) <
                     24;
        }
    EXPECT_GT(drawn, 100);

    // Writing into a folder that does not exist fails and fills the error text.
    EXPECT_FALSE(window.ExportPng(dir.filePath("no/such/folder/x.png"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TrendWindow, ReplaysARecordingAndSaysWhatItSkippedOrWhyItCannot) {
    QTemporaryDir dir;
    TrendStore store;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    FeedTenMinutes(store, now);
    TrendWindow window(&store);
    Messages messages;
    Capture(window, messages);

    QByteArray bytes =
        records::CsvBom() +
        records::CsvRow(QString::fromUtf8("PC时间,装置时间,通道,单位,类型,数值").split(u','));
    const QDateTime start(QDate(2026, 12, 1), QTime(8, 0));
    // 120 rows one second apart, each holding its own index as the value, so the values run 0 to
    // 119.
    for (int s = 0; s < 120; ++s)
        bytes += records::CsvRow({start.addSecs(s).toString("yyyy-MM-dd HH:mm:ss.zzz"), "", "Uab",
                                  "kV", QStringLiteral("遥测"), QString::number(s)});
    // An unparseable row is counted as skipped; it does not fail the load.
    bytes += "garbage\r\n";
    // The file name must appear in the window title while replaying.
    const QString path = dir.filePath(QStringLiteral("VKD2950_1_20261201_080000.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    ASSERT_TRUE(window.OpenRecording(path));
    EXPECT_TRUE(window.Replaying());
    EXPECT_TRUE(window.windowTitle().contains("VKD2950_1_20261201_080000.csv"));
    EXPECT_TRUE(window.LiveButton()->isVisibleTo(&window));
    EXPECT_FALSE(window.PauseButton()->isEnabled());
    // Exactly one message, not a warning, reports 120 rows loaded and 1 unrecognised.
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_FALSE(messages.warnings[0]);
    EXPECT_TRUE(messages.texts[0].contains(QStringLiteral("已载入 120 行")));
    EXPECT_TRUE(messages.texts[0].contains(QStringLiteral("有 1 行无法识别")));
    // While replaying, the channel list shows only the recording's channels: here only Uab,
    // against four in live mode.
    ASSERT_EQ(window.ChannelList()->count(), 1);
    window.SetSpanMinutes(5);
    window.Refresh();
    // A recording holds a row per change: each value is drawn standing until the next.
    QLineSeries* uab = window.SeriesOf("Uab");
    ASSERT_NE(uab, nullptr);
    // 239 points: one per row plus a step point at each of the 119 changes, with no point held
    // past the last row.
    ASSERT_EQ(uab->count(), 2 * 120 - 1);
    EXPECT_EQ(static_cast<qint64>(uab->at(0).x()), start.toMSecsSinceEpoch());
    EXPECT_EQ(uab->at(1).x(), uab->at(2).x());
    EXPECT_DOUBLE_EQ(uab->at(1).y(), 0.0);
    EXPECT_DOUBLE_EQ(uab->at(2).y(), 1.0);
    // Index 238 is the last point, carrying the last value, 119.
    EXPECT_DOUBLE_EQ(uab->at(2 * 120 - 2).y(), 119.0);
    // Shorter than the span: shown from its start.
    EXPECT_EQ(window.ViewEnd(), start.toMSecsSinceEpoch() + 5 * 60 * 1000);

    // Not a recording: said so, and the shown recording stays.
    const QString other = dir.filePath("other.csv");
    QFile bad(other);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // This header lacks the expected titles, so the warning names the header row.
    bad.write("a,b,c\r\n");
    bad.close();
    EXPECT_FALSE(window.OpenRecording(other));
    ASSERT_EQ(messages.texts.size(), 2);
    EXPECT_TRUE(messages.warnings[1]);
    EXPECT_TRUE(messages.texts[1].contains(QStringLiteral("标题行")))
        << messages.texts[1].toStdString();
    // The failed open leaves the earlier recording in place.
    EXPECT_TRUE(window.Replaying());

    window.LiveButton()->click();
    EXPECT_FALSE(window.Replaying());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("趋势图"));
    // Back to live, the list holds the store's four channels: Ia, Ib, Ua and the breaker.
    EXPECT_EQ(window.ChannelList()->count(), 4);
}

// Polls every second, none for three minutes (the link was down), then polls again: the live
// line breaks there instead of drawing a straight line across, and an input is not held into
// the silence.
TEST(TrendWindow, LiveLinesBreakWhereNoValuesArrived) {
    TrendStore store;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto poll = [&](qint64 t, double value) {
        store.Add({Value("Ia", "A", t, value),
                   Value(QStringLiteral("断路器位置"), "", t, 1, records::SampleKind::kBinary)});
    };
    // Polls run from 300 to 241 s ago, then from 60 to 1 s ago, leaving a 180 s gap.
    for (int s = 300; s > 240; --s)
        poll(now - s * 1000LL, 10.0);
    for (int s = 60; s >= 1; --s)
        poll(now - s * 1000LL, 20.0);
    TrendWindow window(&store);
    window.SetSpanMinutes(5);
    ASSERT_TRUE(window.SetChannelChecked(QStringLiteral("断路器位置"), true));
    window.Refresh();

    for (const QString& name : {QStringLiteral("Ia"), QStringLiteral("断路器位置")}) {
        std::vector<QList<QPointF>> runs;
        // RunsOf gives one series per unbroken run; empty series are skipped.
        for (QLineSeries* s : window.RunsOf(name))
            if (s->count() > 0)
                runs.push_back(s->points());
        ASSERT_EQ(runs.size(), 2u) << name.toStdString();
        // The first run ends at its last poll before the gap. For the breaker this means the input
        // is not held across the silence.
        EXPECT_LE(static_cast<qint64>(runs[0].last().x()), now - 241'000) << name.toStdString();
        EXPECT_GE(static_cast<qint64>(runs[1].first().x()), now - 60'000) << name.toStdString();
    }
    // The legend names the channel once.
    int named = 0;
    // Shown first so that the legend markers' visibility is settled before they are counted.
    window.show();
    for (QLegendMarker* marker : window.Chart()->legend()->markers())
        named += marker->isVisible() && marker->label() == QStringLiteral("Ia（A）");
    EXPECT_EQ(named, 1);
}

// A screen reader finds the window, its controls by name, and what the plot shows: each
// channel's newest value with its unit and time.
TEST(TrendWindow, TheWindowAndThePlotAreInTheAccessibilityTree) {
    TrendStore store;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    FeedTenMinutes(store, now);
    TrendWindow window(&store);
    window.show();
    ASSERT_TRUE(window.SetChannelChecked("Ua", true));
    window.Refresh();

    // The window is found among the accessible children of the application object.
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(app, nullptr);
    QAccessibleInterface* found = nullptr;
    for (int i = 0; i < app->childCount(); ++i)
        if (app->child(i)->object() == &window)
            found = app->child(i);
    ASSERT_NE(found, nullptr) << "the window is a child of the application";
    EXPECT_EQ(found->text(QAccessible::Name), QStringLiteral("趋势图"));

    // Every control below the window names itself.
    QStringList unnamed;
    // std::function lets the lambda call itself while walking the tree.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            const QAccessible::Role role = child->role();
            const bool control = role == QAccessible::PushButton || role == QAccessible::ComboBox ||
                                 role == QAccessible::EditableText || role == QAccessible::List ||
                                 role == QAccessible::ScrollBar;
            // Only visible, widget-backed controls with an empty name are reported, by class name.
            if (control && child->object() && child->object()->isWidgetType() &&
                static_cast<QWidget*>(child->object())->isVisible() &&
                child->text(QAccessible::Name).isEmpty())
                unnamed << child->object()->metaObject()->className();
            // The items under a list are not walked.
            if (role != QAccessible::List)
                walk(child);
        }
    };
    walk(found);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(' ').toStdString();

    QAccessibleInterface* plot = QAccessible::queryAccessibleInterface(window.ChartView());
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->text(QAccessible::Name), QStringLiteral("趋势曲线"));
    const QString description = plot->text(QAccessible::Description);
    const QString last = QDateTime::fromMSecsSinceEpoch(now - 1000).toString("HH:mm:ss");
    // The newest Ia is 101 at now-1000, as fed by FeedTenMinutes, shown with its time as HH:mm:ss.
    EXPECT_TRUE(description.contains(QStringLiteral("Ia：101 A（%1）").arg(last)))
        << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("Ua：10.5 kV"))) << description.toStdString();
}

// Every palette colour must reach a contrast ratio of at least 3.0 against the plot background.
TEST(TrendWindow, EverySeriesColourReadsOnThePlot) {
    for (const QColor& c : SeriesColours())
        EXPECT_GE(widgets::ContrastRatio(c, PlotBackground()), 3.0) << c.name().toStdString();
}

} // namespace
} // namespace trend
