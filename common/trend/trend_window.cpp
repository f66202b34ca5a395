#include "common/trend/trend_window.h"

#include "common/support/appdir.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace trend {

namespace {

constexpr char kRecordFolder[] = "数据记录";
constexpr char kBinaryKey[] = "\x01binary"; // axis key of the binary inputs (no unit looks so)
// Binary input k is drawn at k * kLaneHeight + its state, in a band kLaneMargin wider each side.
constexpr double kLaneHeight = 1.5;
constexpr double kLaneMargin = 0.25;

double Linear(double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
    return 0.2126 * Linear(c.red()) + 0.7152 * Linear(c.green()) + 0.0722 * Linear(c.blue());
}

QString ChannelCaption(const ChannelInfo& c) {
    if (c.kind == records::SampleKind::kBinary)
        return QStringLiteral("%1（遥信）").arg(c.name);
    if (c.unit.isEmpty())
        return c.name;
    return QStringLiteral("%1（%2）").arg(c.name, c.unit);
}

QString AskPath(QWidget* parent, bool save, const QString& title, const QString& filter,
                const QString& proposed) {
    const QString folder = support::AppPath(QString::fromUtf8(kRecordFolder));
    support::EnsureFolder(folder);
    QFileDialog dialog(parent, title, folder, filter);
    // Qt's own dialog, which speaks Chinese with the program.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("png"));
        dialog.selectFile(proposed);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// The value range an axis shows for values from `lo` to `hi`, with a margin, never empty.
void PadRange(double* lo, double* hi) {
    if (*hi < *lo) {
        *lo = 0.0;
        *hi = 1.0;
        return;
    }
    const double pad = *hi > *lo ? (*hi - *lo) * 0.05 : std::max(std::fabs(*lo) * 0.05, 0.5);
    *lo -= pad;
    *hi += pad;
}

} // namespace

const std::vector<QColor>& SeriesColours() {
    static const std::vector<QColor> colours = {
        QColor(31, 78, 156), QColor(192, 57, 43), QColor(30, 123, 52), QColor(142, 68, 173),
        QColor(179, 89, 0),  QColor(0, 112, 122), QColor(109, 76, 65), QColor(194, 24, 91),
        QColor(55, 71, 79),  QColor(122, 122, 0),
    };
    return colours;
}

QColor PlotBackground() {
    return QColor(255, 255, 255);
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const std::vector<int>& TrendWindow::SpanMinutes() {
    static const std::vector<int> spans = {1, 5, 15, 60, 0};
    return spans;
}

TrendWindow::TrendWindow(TrendStore* live, QWidget* parent) : QWidget(parent), live_(live) {
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("趋势图"));

    Inform = [this](const QString& text, bool warning) {
        if (warning)
            QMessageBox::warning(this, QStringLiteral("趋势图"), text);
        else
            QMessageBox::information(this, QStringLiteral("趋势图"), text);
    };
    AskOpenPath = [this] {
        return AskPath(this, false, QStringLiteral("打开记录"),
                       QStringLiteral("数据记录 (*.csv);;所有文件 (*)"), QString());
    };
    AskSavePath = [this] {
        const QString name = QStringLiteral("趋势图_%1.png")
                                 .arg(QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss"));
        return AskPath(this, true, QStringLiteral("导出PNG"), QStringLiteral("PNG 图片 (*.png)"),
                       name);
    };

    // Channels at the left, with a filter for relays that have hundreds of them.
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("通道（勾选后显示）："), this));
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("筛选通道"));
    filter_->setClearButtonEnabled(true);
    filter_->setAccessibleName(QStringLiteral("筛选通道"));
    left->addWidget(filter_);
    channels_ = new QListWidget(this);
    channels_->setAccessibleName(QStringLiteral("通道"));
    left->addWidget(channels_, 1);

    auto* tools = new QHBoxLayout;
    auto* spanCaption = new QLabel(QStringLiteral("时间范围："), this);
    span_ = new QComboBox(this);
    for (int m : SpanMinutes())
        span_->addItem(m > 0 ? QStringLiteral("%1 分钟").arg(m) : QStringLiteral("全部"), m);
    span_->setCurrentIndex(1);
    spanCaption->setBuddy(span_);
    pause_ = new QPushButton(QStringLiteral("暂停"), this);
    open_ = new QPushButton(QStringLiteral("打开记录…"), this);
    backToLive_ = new QPushButton(QStringLiteral("返回实时"), this);
    export_ = new QPushButton(QStringLiteral("导出PNG…"), this);
    for (QPushButton* b : {pause_, open_, backToLive_, export_})
        b->setAutoDefault(false);
    backToLive_->setVisible(false);
    pause_->setEnabled(live_ != nullptr);
    tools->addWidget(spanCaption);
    tools->addWidget(span_);
    tools->addWidget(pause_);
    tools->addStretch(1);
    tools->addWidget(open_);
    tools->addWidget(backToLive_);
    tools->addWidget(export_);

    chart_ = new QChart;
    chart_->setTheme(QChart::ChartThemeLight);
    chart_->setBackgroundBrush(PlotBackground());
    chart_->setPlotAreaBackgroundBrush(PlotBackground());
    chart_->setPlotAreaBackgroundVisible(true);
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->layout()->setContentsMargins(0, 0, 0, 0);
    auto* time = new QDateTimeAxis;
    time->setFormat(QStringLiteral("HH:mm:ss"));
    time->setTickCount(7);
    time->setTitleText(QStringLiteral("时间"));
    chart_->addAxis(time, Qt::AlignBottom);
    timeAxis_ = time;
    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setMinimumSize(360, 220);

    history_ = new QScrollBar(Qt::Horizontal, this);
    history_->setAccessibleName(QStringLiteral("查看较早的数据"));
    history_->setToolTip(QStringLiteral("暂停后拖动，查看较早的数据"));
    status_ = new QLabel(this);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* right = new QVBoxLayout;
    right->addLayout(tools);
    right->addWidget(view_, 1);
    right->addWidget(history_);
    right->addWidget(status_);

    auto* root = new QHBoxLayout(this);
    root->addLayout(left, 0);
    root->addLayout(right, 1);
    channels_->setMinimumWidth(150);
    channels_->setMaximumWidth(260);

    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &TrendWindow::Tick);
    connect(channels_, &QListWidget::itemChanged, this, &TrendWindow::ItemChanged);
    connect(filter_, &QLineEdit::textChanged, this, &TrendWindow::ApplyFilter);
    connect(span_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(pause_, &QPushButton::clicked, this, [this] { SetPaused(!paused_); });
    connect(open_, &QPushButton::clicked, this, &TrendWindow::OpenPressed);
    connect(backToLive_, &QPushButton::clicked, this, &TrendWindow::ShowLive);
    connect(export_, &QPushButton::clicked, this, &TrendWindow::ExportPressed);
    connect(history_, &QScrollBar::valueChanged, this, &TrendWindow::HistoryMoved);

    // Room beside the main window on a laptop screen, at 125 % too.
    setMinimumSize(560, 360);
    QSize size(960, 600);
    if (const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(where->availableGeometry().size() - QSize(24, 48));
    resize(size);

    UpdateTitle();
    Refresh();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::PlaceBeside(const QWidget* owner) {
    const QScreen* where = owner && owner->screen() ? owner->screen() : screen();
    if (!where)
        return;
    const QRect free = where->availableGeometry();
    const QSize size = frameGeometry().size().boundedTo(free.size());
    const int top = owner ? std::clamp(owner->frameGeometry().top(), free.top(),
                                       std::max(free.top(), free.bottom() - size.height()))
                          : free.top();
    move(std::max(free.left(), free.right() + 1 - size.width()), top);
}

qint64 TrendWindow::SpanMs() const {
    return static_cast<qint64>(span_->currentData().toInt()) * 60 * 1000;
}

void TrendWindow::SetSpanMinutes(int minutes) {
    const int i = span_->findData(minutes);
    if (i >= 0)
        span_->setCurrentIndex(i);
}

void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
    timer_->start();
}

void TrendWindow::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

void TrendWindow::Tick() {
    if (!replay_ && !live_)
        return;
    // Live and following: the time axis moves with the clock even when no value changed.
    const bool following = !replay_ && !paused_;
    if (following || Shown().Generation() != drawnGeneration_)
        Refresh();
}

void TrendWindow::SyncChannelList() {
    if (!replay_ && !live_)
        return;
    const TrendStore& store = Shown();
    syncing_ = true;
    const bool wasEmpty = channels_->count() == 0;
    for (int i = 0; i < channels_->count(); ++i) {
        QListWidgetItem* item = channels_->item(i);
        const std::size_t index = static_cast<std::size_t>(i);
        if (index < store.ChannelCount()) {
            const QString caption = ChannelCaption(store.Channel(index));
            if (item->text() != caption)
                item->setText(caption);
        }
    }
    for (std::size_t i = static_cast<std::size_t>(channels_->count()); i < store.ChannelCount();
         ++i) {
        const ChannelInfo& c = store.Channel(i);
        auto* item = new QListWidgetItem(ChannelCaption(c), channels_);
        item->setData(Qt::UserRole, c.name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(checked_.contains(c.name) ? Qt::Checked : Qt::Unchecked);
        const QString filter = filter_->text().trimmed();
        item->setHidden(!filter.isEmpty() && !item->text().contains(filter, Qt::CaseInsensitive));
    }
    syncing_ = false;
    // Something to look at from the start: the first channel, when none of the chosen ones is
    // here (a new window, a recording of another relay).
    const bool anyShown = std::any_of(checked_.begin(), checked_.end(),
                                      [&](const QString& name) { return store.Find(name) >= 0; });
    if (wasEmpty && channels_->count() > 0 && !anyShown)
        channels_->item(0)->setCheckState(Qt::Checked);
}

void TrendWindow::ItemChanged(QListWidgetItem* item) {
    if (syncing_)
        return;
    const QString name = item->data(Qt::UserRole).toString();
    const bool on = item->checkState() == Qt::Checked;
    if (on && !checked_.contains(name))
        checked_.append(name);
    else if (!on)
        checked_.removeAll(name);
    else
        return;
    RebuildSeries();
    Refresh();
}

bool TrendWindow::SetChannelChecked(const QString& name, bool checked) {
    SyncChannelList();
    for (int i = 0; i < channels_->count(); ++i) {
        QListWidgetItem* item = channels_->item(i);
        if (item->data(Qt::UserRole).toString() == name) {
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    return false;
}

void TrendWindow::ApplyFilter(const QString& text) {
    const QString filter = text.trimmed();
    for (int i = 0; i < channels_->count(); ++i) {
        QListWidgetItem* item = channels_->item(i);
        item->setHidden(!filter.isEmpty() && !item->text().contains(filter, Qt::CaseInsensitive));
    }
}

QLineSeries* TrendWindow::SeriesOf(const QString& name) const {
    return series_.value(name, nullptr);
}

QAbstractAxis* TrendWindow::ValueAxisOf(const QString& name) const {
    return axisOf_.value(name, nullptr);
}

void TrendWindow::RebuildSeries() {
    chart_->removeAllSeries();
    series_.clear();
    axisOf_.clear();
    laneOf_.clear();
    for (QAbstractAxis* axis : valueAxes_) {
        chart_->removeAxis(axis);
        delete axis;
    }
    valueAxes_.clear();
    if (!replay_ && !live_)
        return;
    const TrendStore& store = Shown();

    QHash<QString, QAbstractAxis*> byUnit;
    int units = 0;
    std::size_t colour = 0;
    for (const QString& name : checked_) {
        const int index = store.Find(name);
        if (index < 0)
            continue;
        const ChannelInfo& c = store.Channel(static_cast<std::size_t>(index));
        const bool binary = c.kind == records::SampleKind::kBinary;
        // Values without a unit have nothing in common with each other: an axis each.
        const QString key = binary             ? QString::fromLatin1(kBinaryKey)
                            : c.unit.isEmpty() ? QStringLiteral("\x02") + c.name
                                               : c.unit;
        QAbstractAxis* axis = byUnit.value(key, nullptr);
        if (!axis) {
            if (binary) {
                // One lane an input, named on the axis: lines of inputs in the same state
                // would otherwise lie on top of each other.
                auto* lanes = new QCategoryAxis;
                lanes->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
                lanes->setStartValue(-kLaneMargin);
                lanes->setTitleText(QStringLiteral("遥信（低 0 分，高 1 合）"));
                axis = lanes;
                chart_->addAxis(axis, Qt::AlignRight);
            } else {
                auto* values = new QValueAxis;
                values->setLabelFormat(QStringLiteral("%g"));
                values->setTitleText(c.unit.isEmpty() ? c.name : c.unit);
                axis = values;
                chart_->addAxis(axis, units % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
                ++units;
            }
            byUnit.insert(key, axis);
            valueAxes_.push_back(axis);
        }
        if (binary) {
            auto* lanes = static_cast<QCategoryAxis*>(axis);
            const int lane = lanes->count();
            laneOf_.insert(name, lane);
            lanes->append(c.name, lane * kLaneHeight + 1.0 + kLaneMargin);
            lanes->setRange(-kLaneMargin, lane * kLaneHeight + 1.0 + kLaneMargin);
        }
        auto* series = new QLineSeries;
        series->setName(ChannelCaption(c));
        QPen pen(SeriesColours()[colour++ % SeriesColours().size()]);
        pen.setWidthF(2.0);
        series->setPen(pen);
        chart_->addSeries(series);
        series->attachAxis(timeAxis_);
        series->attachAxis(axis);
        series_.insert(name, series);
        axisOf_.insert(name, axis);
    }
    // An axis of one series takes its colour, so the eye finds which scale a line is read on.
    for (QAbstractAxis* axis : valueAxes_) {
        QList<QLineSeries*> on;
        for (auto it = axisOf_.cbegin(); it != axisOf_.cend(); ++it)
            if (it.value() == axis)
                on << series_.value(it.key());
        if (on.size() == 1) {
            const QColor colour = on.first()->pen().color();
            axis->setLabelsColor(colour);
            axis->setTitleBrush(colour);
            axis->setLinePenColor(colour);
        }
    }
}

void TrendWindow::Refresh() {
    if (!replay_ && !live_)
        return;
    const TrendStore& store = Shown();
    drawnGeneration_ = store.Generation();
    SyncChannelList();
    // The shown channels may have arrived only now (a replay, a table reloaded).
    bool stale = false;
    for (const QString& name : checked_)
        if (!series_.contains(name) && store.Find(name) >= 0)
            stale = true;
    if (stale)
        RebuildSeries();

    qint64 first = 0;
    qint64 last = 0;
    const bool any = store.TimeRange(&first, &last);
    const bool following = !replay_ && !paused_;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 span = SpanMs();
    // An input holds its state until it changes, but only as far as the newest value of any
    // channel: past that the link may be gone, and the plot shows no state it was not told.
    const qint64 horizon = last;
    qint64 from = 0;
    qint64 to = 0;
    if (following) {
        to = any ? std::max(now, last) : now;
        from = span > 0 ? to - span : (any ? first : to - 60 * 1000);
        viewEnd_ = to;
    } else if (span == 0) {
        from = first;
        to = std::max(last, first + 1000);
    } else {
        // Never past the newest value, except that a recording shorter than the span is shown
        // from its start.
        viewEnd_ = std::clamp(viewEnd_, any ? std::min(first + span, last) : viewEnd_,
                              any ? std::max(last, first + span) : viewEnd_);
        to = viewEnd_;
        from = to - span;
    }
    if (any)
        UpdateHistoryBar(first, last);

    // A low and a high every two pixels: a line cannot show more, and each point drawn costs
    // the chart a good deal of work.
    const int plotWidth = static_cast<int>(chart_->plotArea().width());
    const std::size_t maxPoints = static_cast<std::size_t>(std::max(1000, plotWidth));
    QHash<QAbstractAxis*, std::pair<double, double>> ranges;
    for (const QString& name : checked_) {
        QLineSeries* series = series_.value(name, nullptr);
        const int index = store.Find(name);
        if (!series || index < 0)
            continue;
        const bool binary =
            store.Channel(static_cast<std::size_t>(index)).kind == records::SampleKind::kBinary;
        // Steps for inputs, and for every channel of a recording: it holds a row per change,
        // so a value stood until the next row.
        const bool steps = binary || replay_;
        const std::vector<TrendPoint> points =
            store.Points(static_cast<std::size_t>(index), from, to, maxPoints);
        QList<QPointF> xy;
        xy.reserve(static_cast<qsizetype>(points.size() * (steps ? 2 : 1) + 1));
        double lo = 0.0;
        double hi = -1.0;
        const double base = binary ? laneOf_.value(name) * kLaneHeight : 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const TrendPoint& p = points[i];
            if (steps && i > 0)
                xy.append(QPointF(static_cast<qreal>(p.ms), base + points[i - 1].value));
            xy.append(QPointF(static_cast<qreal>(p.ms), base + p.value));
            if (hi < lo) {
                lo = hi = p.value;
            } else {
                lo = std::min(lo, p.value);
                hi = std::max(hi, p.value);
            }
        }
        // An input keeps its state until it changes.
        if (steps && !points.empty() && points.back().ms < horizon)
            xy.append(
                QPointF(static_cast<qreal>(std::min(horizon, to)), base + points.back().value));
        series->replace(xy);
        if (hi >= lo) {
            QAbstractAxis* axis = axisOf_.value(name);
            auto it = ranges.find(axis);
            if (it == ranges.end())
                ranges.insert(axis, {lo, hi});
            else
                *it = {std::min(it->first, lo), std::max(it->second, hi)};
        }
    }
    for (QAbstractAxis* axis : valueAxes_) {
        auto* values = qobject_cast<QValueAxis*>(axis);
        if (auto* lanes = qobject_cast<QCategoryAxis*>(axis)) {
            // Attaching a series lets the chart fit the range to its points: the lanes stay.
            lanes->setRange(-kLaneMargin, (lanes->count() - 1) * kLaneHeight + 1.0 + kLaneMargin);
            continue;
        }
        if (!values)
            continue;
        auto it = ranges.find(axis);
        double lo = it == ranges.end() ? 0.0 : it->first;
        double hi = it == ranges.end() ? 1.0 : it->second;
        PadRange(&lo, &hi);
        values->setRange(lo, hi);
        values->setTickCount(6);
        values->applyNiceNumbers();
    }
    auto* time = static_cast<QDateTimeAxis*>(timeAxis_);
    // Ticks a round interval apart: 10 s over a minute, 1 min over five, 3 over 15, 10 over 60.
    const qint64 shown = to - from;
    time->setTickCount(shown == 5 * 60000 || shown == 15 * 60000 ? 6 : 7);
    time->setFormat(to - from > 24LL * 3600 * 1000 ? QStringLiteral("MM-dd HH:mm")
                                                   : QStringLiteral("HH:mm:ss"));
    time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    // The date goes with the plot, for a picture handed on.
    const QDate firstDay = QDateTime::fromMSecsSinceEpoch(from).date();
    const QDate lastDay = QDateTime::fromMSecsSinceEpoch(to).date();
    time->setTitleText(
        firstDay == lastDay
            ? QStringLiteral("时间（%1）").arg(firstDay.toString("yyyy-MM-dd"))
            : QStringLiteral("时间（%1 至 %2）")
                  .arg(firstDay.toString("yyyy-MM-dd"), lastDay.toString("yyyy-MM-dd")));
    UpdateStatus();
}

void TrendWindow::UpdateHistoryBar(qint64 first, qint64 last) {
    const qint64 span = SpanMs();
    const bool scrollable = span > 0 && last - first > span;
    syncing_ = true;
    history_->setEnabled(scrollable);
    historyFirst_ = first;
    const int lowest = static_cast<int>(std::min<qint64>(span, last - first) / 1000);
    const int highest = static_cast<int>((last - first + 999) / 1000);
    history_->setRange(lowest, std::max(lowest, highest));
    history_->setPageStep(static_cast<int>(std::max<qint64>(1, span / 1000)));
    history_->setSingleStep(static_cast<int>(std::max<qint64>(1, span / 10000)));
    const bool following = !replay_ && !paused_;
    history_->setValue(following ? history_->maximum()
                                 : static_cast<int>((viewEnd_ - first) / 1000));
    syncing_ = false;
}

void TrendWindow::HistoryMoved(int value) {
    if (syncing_)
        return;
    // Moving back through the history holds the live plot where it is.
    if (!replay_ && !paused_)
        SetPaused(true);
    viewEnd_ = historyFirst_ + static_cast<qint64>(value) * 1000;
    Refresh();
}

void TrendWindow::SetPaused(bool paused) {
    if (!live_ || replay_)
        return;
    paused_ = paused;
    pause_->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
    Refresh();
}

bool TrendWindow::OpenRecording(const QString& path) {
    auto store = std::make_unique<TrendStore>();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const RecordingReadResult read =
        ReadRecording(path, [&](const records::SampleBatch& batch) { store->Add(batch); });
    QApplication::restoreOverrideCursor();
    const QString name = QFileInfo(path).fileName();
    if (!read.ok) {
        Inform(QStringLiteral("“%1”不是可以回放的数据记录：%2").arg(name, read.error), true);
        return false;
    }
    if (read.rows == 0) {
        QString text = QStringLiteral("“%1”中没有可以显示的数据。").arg(name);
        if (read.badRows > 0)
            text += QStringLiteral("有 %1 行无法识别。").arg(read.badRows);
        Inform(text, true);
        return false;
    }
    replay_ = std::move(store);
    replayPath_ = path;
    replayRead_ = read;
    qint64 first = 0;
    qint64 last = 0;
    replay_->TimeRange(&first, &last);
    // A recording is read from its start.
    viewEnd_ = first + SpanMs();
    channels_->clear();
    RebuildSeries();
    pause_->setEnabled(false);
    backToLive_->setVisible(live_ != nullptr);
    UpdateTitle();
    Refresh();
    if (read.badRows > 0)
        Inform(QStringLiteral("“%1”：%2").arg(name, SkippedRowsText(read)), false);
    return true;
}

void TrendWindow::ShowLive() {
    if (!live_)
        return;
    replay_.reset();
    replayPath_.clear();
    paused_ = false;
    pause_->setText(QStringLiteral("暂停"));
    pause_->setEnabled(true);
    backToLive_->setVisible(false);
    channels_->clear();
    RebuildSeries();
    UpdateTitle();
    Refresh();
}

void TrendWindow::UpdateTitle() {
    if (replay_) {
        const QString name = QFileInfo(replayPath_).fileName();
        setWindowTitle(QStringLiteral("趋势图 - 记录回放：%1").arg(name));
        chart_->setTitle(QStringLiteral("记录回放：%1").arg(name));
    } else {
        setWindowTitle(QStringLiteral("趋势图"));
        chart_->setTitle(QString());
    }
}

void TrendWindow::UpdateStatus() {
    QString text;
    if (replay_) {
        text = QStringLiteral("回放 %1 行数据").arg(replayRead_.rows);
        if (replayRead_.badRows > 0)
            text += QStringLiteral("，跳过 %1 行无法识别的数据").arg(replayRead_.badRows);
        text += QStringLiteral("。拖动滚动条查看记录的其他时段。");
    } else if (!live_) {
        text = QStringLiteral("打开一个数据记录即可回放。");
    } else if (paused_) {
        text = QStringLiteral("已暂停：拖动滚动条查看较早的数据，按“继续”回到当前。");
    } else {
        text = QStringLiteral("实时数据");
    }
    if (checked_.isEmpty())
        text += QStringLiteral("  请在左侧勾选要显示的通道。");
    status_->setText(text);
}

void TrendWindow::OpenPressed() {
    const QString path = AskOpenPath ? AskOpenPath() : QString();
    if (!path.isEmpty())
        OpenRecording(path);
}

void TrendWindow::ExportPressed() {
    const QString path = AskSavePath ? AskSavePath() : QString();
    if (path.isEmpty())
        return;
    QString error;
    if (ExportPng(path, &error))
        status_->setText(QStringLiteral("已导出：%1").arg(QDir::toNativeSeparators(path)));
    else
        Inform(QStringLiteral("导出PNG失败：%1\n%2").arg(QDir::toNativeSeparators(path), error),
               true);
}

bool TrendWindow::ExportPng(const QString& path, QString* error) {
    const QImage image = view_->grab().toImage();
    QImageWriter writer(path, "png");
    if (image.isNull() || !writer.write(image)) {
        if (error)
            *error = image.isNull() ? QStringLiteral("图像为空") : writer.errorString();
        return false;
    }
    return true;
}

} // namespace trend
