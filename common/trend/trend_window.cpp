/*
 * Builds the trend window: a filtered channel list on the left, span, pause, open, back-to-live
 * and export controls, the chart view, a history scroll bar and a status line. It shows either the
 * live store it was given or a recording that OpenRecording reads into a store of its own. Refresh
 * is the single path to a redraw: it syncs the list with Shown(), rebuilds series when checked
 * channels appear, picks the time range, moves the scroll bar and hands TrendPlot a View. A timer,
 * running only while the window is visible, calls Tick. syncing_ keeps ItemChanged and
 * HistoryMoved from reacting to the window's own updates.
 */
#include "common/trend/trend_window.h"

#include "common/trend/live_values.h"
#include "common/widgets/file_dialog_fit.h"

#include <QAccessible>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace trend {

namespace {

QString AskPath(QWidget* parent, bool save, const QString& title, const QString& filter,
                const QString& proposed) {
    // Both dialogs start in RecordingFolder() with the given title, filter and proposed name.
    const widgets::FileQuestion question{title, RecordingFolder(), proposed, filter,
                                         QStringLiteral("png")};
    return save ? widgets::AskSaveFile(parent, question) : widgets::AskOpenFile(parent, question);
}

QString TimeText(qint64 ms, bool withDate) {
    // Local time; the date is included only when asked, as PictureTitle needs.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(
        withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("HH:mm:ss"));
}

} // namespace

const std::vector<int>& TrendWindow::SpanMinutes() {
    // 0 is the entry captioned 全部. SpanMs gives 0 for it, which UpdateHistoryBar treats as nothing
    // to scroll.
    static const std::vector<int> spans = {1, 5, 15, 60, 0};
    return spans;
}

TrendWindow::TrendWindow(TrendStore* live, QWidget* parent) : QWidget(parent), live_(live) {
    // Qt::Window makes this a window of its own although it has a parent.
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("趋势图"));
    setAccessibleName(QStringLiteral("趋势图"));

    // Inform, AskOpenPath and AskSavePath are set here to message boxes and file dialogs and can
    // be replaced. The callers treat an unset path callable as a cancelled dialog.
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
        // The proposed name carries the current local time, so exports made one after another do
        // not share a name.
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
    // Index 1 of SpanMinutes is 5 minutes.
    span_->setCurrentIndex(1);
    spanCaption->setBuddy(span_);
    pause_ = new QPushButton(QStringLiteral("暂停"), this);
    open_ = new QPushButton(QStringLiteral("打开记录…"), this);
    backToLive_ = new QPushButton(QStringLiteral("返回实时"), this);
    export_ = new QPushButton(QStringLiteral("导出PNG…"), this);
    for (QPushButton* b : {pause_, open_, backToLive_, export_})
        b->setAutoDefault(false);
    backToLive_->setVisible(false);
    // Without a live store there is nothing to pause; OpenRecording disables the button as well.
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
    // No animation, since each Refresh would otherwise start a new one.
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->layout()->setContentsMargins(0, 0, 0, 0);
    // TrendPlot sets up the chart's time axis in its constructor, before the view shows the chart.
    plot_ = std::make_unique<TrendPlot>(chart_);
    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setMinimumSize(360, 220);
    view_->setAccessibleName(QStringLiteral("趋势曲线"));
    // The plot can be reached from the keyboard, so a reader can be taken to its description.
    view_->setFocusPolicy(Qt::StrongFocus);

    history_ = new QScrollBar(Qt::Horizontal, this);
    history_->setAccessibleName(QStringLiteral("查看较早的数据"));
    history_->setToolTip(QStringLiteral("暂停后拖动，查看较早的数据"));
    status_ = new QLabel(this);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setAccessibleName(QStringLiteral("趋势图状态"));
    pause_->setAccessibleDescription(QStringLiteral("暂停或继续跟随实时数据"));
    export_->setAccessibleDescription(QStringLiteral("把曲线连同装置和时间范围存为图片"));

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
    // Changing the span redraws at once, also when SetSpanMinutes changes it.
    connect(span_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(pause_, &QPushButton::clicked, this, [this] { SetPaused(!paused_); });
    connect(open_, &QPushButton::clicked, this, &TrendWindow::OpenPressed);
    connect(backToLive_, &QPushButton::clicked, this, &TrendWindow::ShowLive);
    connect(export_, &QPushButton::clicked, this, &TrendWindow::ExportPressed);
    connect(history_, &QScrollBar::valueChanged, this, &TrendWindow::HistoryMoved);

    // Room beside the main window on a laptop screen, at 125 % too.
    setMinimumSize(560, 360);
    QSize size(960, 600);
    // The window is kept inside the screen's free area, 24 by 48 pixels smaller, to leave room for
    // the frame.
    if (const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(where->availableGeometry().size() - QSize(24, 48));
    resize(size);

    UpdateTitle();
    // Refresh does nothing while neither a live store nor a recording is present.
    Refresh();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::PlaceBeside(const QWidget* owner) {
    // The owner's screen is preferred; with no screen at all, nothing moves.
    const QScreen* where = owner && owner->screen() ? owner->screen() : screen();
    if (!where)
        return;
    const QRect free = where->availableGeometry();
    const QSize size = frameGeometry().size().boundedTo(free.size());
    // The window goes to the right edge of the free area, its top aligned with the owner's but
    // clamped so the bottom stays on screen. Example: free area 1080 high from 0, window 600 high,
    // owner top at 700: top = clamp(700, 0, 479) = 479.
    const int top = owner ? std::clamp(owner->frameGeometry().top(), free.top(),
                                       std::max(free.top(), free.bottom() - size.height()))
                          : free.top();
    move(std::max(free.left(), free.right() + 1 - size.width()), top);
}

qint64 TrendWindow::SpanMs() const {
    // Minutes to milliseconds; 0 for 全部.
    return static_cast<qint64>(span_->currentData().toInt()) * 60 * 1000;
}

void TrendWindow::SetSpanMinutes(int minutes) {
    // Minutes not in SpanMinutes are ignored. A change of index redraws through
    // currentIndexChanged.
    const int i = span_->findData(minutes);
    if (i >= 0)
        span_->setCurrentIndex(i);
}

void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Refresh runs before the timer starts, so the window opens with current data rather than
    // after the first tick.
    Refresh();
    timer_->start();
    emit VisibleChanged(true);
}

void TrendWindow::hideEvent(QHideEvent* event) {
    // A hidden window redraws nothing.
    timer_->stop();
    QWidget::hideEvent(event);
    emit VisibleChanged(false);
}

void TrendWindow::Tick() {
    // While following live data it redraws on every tick, because the time axis moves with the
    // clock. Otherwise it redraws only when the store changed since the last Refresh, which
    // records drawnGeneration_.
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
    // Row i of the list is channel i of the store, in arrival order. OpenRecording and ShowLive
    // empty the list when the store changes so this stays true.
    const TrendStore& store = Shown();
    // syncing_ keeps ItemChanged from reacting to the rows changed here.
    syncing_ = true;
    const bool wasEmpty = channels_->count() == 0;
    for (int i = 0; i < channels_->count(); ++i) {
        QListWidgetItem* item = channels_->item(i);
        const std::size_t index = static_cast<std::size_t>(i);
        if (index < store.ChannelCount()) {
            const QString caption = ChannelCaption(store.Channel(index));
            // The caption includes the unit, which changes when a table is reloaded with another
            // unit.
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
        // checked_ keeps names across stores, so a channel checked earlier comes back checked.
        item->setCheckState(checked_.contains(c.name) ? Qt::Checked : Qt::Unchecked);
        const QString filter = filter_->text().trimmed();
        // New rows obey the filter already typed.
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
    // itemChanged also fires for text changes; those made by SyncChannelList are ignored through
    // syncing_.
    if (syncing_)
        return;
    // The name is kept in UserRole because the row text carries the unit.
    const QString name = item->data(Qt::UserRole).toString();
    const bool on = item->checkState() == Qt::Checked;
    // The order of checking is kept, so Rebuild makes series and axes in checked_ order. A row
    // whose check did not change returns without redrawing.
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
    // The list is synced first, so a channel that arrived since the last Refresh can be found. The
    // method returns false when the shown store lacks the channel; a real change of state redraws
    // through ItemChanged.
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
    // An empty filter after trimming shows all rows. Hidden rows keep their check and stay drawn.
    const QString filter = text.trimmed();
    for (int i = 0; i < channels_->count(); ++i) {
        QListWidgetItem* item = channels_->item(i);
        item->setHidden(!filter.isEmpty() && !item->text().contains(filter, Qt::CaseInsensitive));
    }
}

void TrendWindow::RebuildSeries() {
    drawnChannels_.clear();
    if (!replay_ && !live_) {
        // With no store, an empty temporary store clears the plot's series.
        plot_->Rebuild(TrendStore(), {});
        return;
    }
    plot_->Rebuild(Shown(), checked_);
    // drawnChannels_ lists the checked names that got a series, so Refresh can tell when a checked
    // channel shows up later.
    for (const QString& name : checked_)
        if (plot_->SeriesOf(name))
            drawnChannels_ << name;
}

void TrendWindow::Refresh() {
    if (!replay_ && !live_)
        return;
    const TrendStore& store = Shown();
    // Recorded first, so Tick compares later generations against the store as drawn here.
    drawnGeneration_ = store.Generation();
    SyncChannelList();
    // The shown channels may have arrived only now (a replay, a table reloaded).
    for (const QString& name : checked_)
        if (!drawnChannels_.contains(name) && store.Find(name) >= 0) {
            RebuildSeries();
            break;
        }

    qint64 first = 0;
    qint64 last = 0;
    const bool any = store.TimeRange(&first, &last);
    const bool following = !replay_ && !paused_;
    // ChooseTimeRange also writes viewEnd_.
    shown_ = ChooseTimeRange(following, SpanMs(), any, first, last,
                             QDateTime::currentMSecsSinceEpoch(), &viewEnd_);
    // The scroll bar stays as it was while the store holds nothing.
    if (any)
        UpdateHistoryBar(first, last);

    TrendPlot::View view;
    view.range = shown_;
    // An input holds its state until it changes, but only as far as the newest value of any
    // channel: past that the link may be gone, and the plot shows no state it was not told.
    view.horizon = last;
    view.replay = replay_ != nullptr;
    // The current plot width bounds how many points Draw hands each series.
    view.plotWidth = static_cast<int>(chart_->plotArea().width());
    plot_->Draw(store, view);

    const QString description = plot_->Description();
    // Assistive tools are told only when the description changes, not on every tick.
    if (view_->accessibleDescription() != description) {
        view_->setAccessibleDescription(description);
        QAccessibleEvent changed(view_, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
    UpdateStatus();
}

void TrendWindow::UpdateHistoryBar(qint64 first, qint64 last) {
    // The bar counts whole seconds from the first time held to the view's end. Example: first 0,
    // last 3600500 ms, span 5 minutes: lowest 300, highest (3600500 + 999) / 1000 = 3601, page
    // step 300, single step 30.
    const qint64 span = SpanMs();
    const bool scrollable = span > 0 && last - first > span;
    // syncing_ stops the range and value set here from reaching HistoryMoved.
    syncing_ = true;
    history_->setEnabled(scrollable);
    historyFirst_ = first;
    const int lowest = static_cast<int>(std::min<qint64>(span, last - first) / 1000);
    const int highest = static_cast<int>((last - first + 999) / 1000);
    history_->setRange(lowest, std::max(lowest, highest));
    history_->setPageStep(static_cast<int>(std::max<qint64>(1, span / 1000)));
    history_->setSingleStep(static_cast<int>(std::max<qint64>(1, span / 10000)));
    const bool following = !replay_ && !paused_;
    // While following, the handle sits at the newest end; otherwise it shows viewEnd_.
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
    // value is in seconds from historyFirst_.
    viewEnd_ = historyFirst_ + static_cast<qint64>(value) * 1000;
    Refresh();
}

void TrendWindow::SetPaused(bool paused) {
    // Only a live view can pause; a recording has no clock to follow.
    if (!live_ || replay_)
        return;
    paused_ = paused;
    pause_->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
    Refresh();
}

bool TrendWindow::OpenRecording(const QString& path) {
    // The recording is read into a new store. The live store is not touched, and a failed or empty
    // read leaves the window as it was.
    auto store = std::make_unique<TrendStore>();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const RecordingReadResult read =
        ReadRecording(path, [&](const records::SampleBatch& batch) { store->Add(batch); });
    // The cursor is restored before any message box appears.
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
    // The rows index the previous store's channels, so they go; SyncChannelList rebuilds them from
    // the recording.
    channels_->clear();
    RebuildSeries();
    pause_->setEnabled(false);
    // Back to live is offered only when there is a live store to return to.
    backToLive_->setVisible(live_ != nullptr);
    UpdateTitle();
    Refresh();
    // Skipped rows are reported after the recording is drawn, as information rather than as a
    // warning.
    if (read.badRows > 0)
        Inform(QStringLiteral("“%1”：%2").arg(name, SkippedRowsText(read)), false);
    return true;
}

void TrendWindow::ShowLive() {
    if (!live_)
        return;
    // Dropping the recording returns to following the clock, unpaused.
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
        // The chart title names the file, so the name also appears in an exported picture.
        chart_->setTitle(QStringLiteral("记录回放：%1").arg(name));
    } else {
        setWindowTitle(QStringLiteral("趋势图"));
        chart_->setTitle(QString());
    }
}

void TrendWindow::UpdateStatus() {
    QString text;
    // Replay is checked first, then no store, then paused, then live. The hint to check a channel
    // is appended to any of them.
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
    // The hint appears while nothing is checked.
    if (checked_.isEmpty())
        text += QStringLiteral("  请在左侧勾选要显示的通道。");
    status_->setText(text);
}

void TrendWindow::OpenPressed() {
    // An unset callable counts as a cancelled dialog.
    const QString path = AskOpenPath ? AskOpenPath() : QString();
    if (!path.isEmpty())
        OpenRecording(path);
}

void TrendWindow::ExportPressed() {
    const QString path = AskSavePath ? AskSavePath() : QString();
    if (path.isEmpty())
        return;
    QString error;
    // Success goes to the status line until the next Refresh rewrites it through UpdateStatus;
    // failure is shown as a warning.
    if (ExportPng(path, &error))
        status_->setText(QStringLiteral("已导出：%1").arg(QDir::toNativeSeparators(path)));
    else
        Inform(QStringLiteral("导出PNG失败：%1\n%2").arg(QDir::toNativeSeparators(path), error),
               true);
}

QString TrendWindow::PictureTitle() const {
    QString who;
    if (replay_)
        who = QStringLiteral("记录回放：%1").arg(QFileInfo(replayPath_).fileName());
    else
        who = RelayName ? RelayName().trimmed() : QString();
    // The end time carries a date only when the range crosses midnight: 23:50 to 00:10 shows both
    // dates.
    const bool oneDay = QDateTime::fromMSecsSinceEpoch(shown_.from).date() ==
                        QDateTime::fromMSecsSinceEpoch(shown_.to).date();
    const QString when =
        QStringLiteral("%1 至 %2").arg(TimeText(shown_.from, true), TimeText(shown_.to, !oneDay));
    return who.isEmpty() ? QStringLiteral("趋势图  %1").arg(when)
                         : QStringLiteral("趋势图  %1  %2").arg(who, when);
}

bool TrendWindow::ExportPng(const QString& path, QString* error) {
    // grab renders the chart view as it is on screen.
    const QPixmap plot = view_->grab();
    QImage image;
    if (!plot.isNull()) {
        // The title above the plot: a picture handed on says which relay and when.
        QFont font = this->font();
        font.setPointSizeF(font.pointSizeF() * 1.2);
        font.setBold(true);
        const QFontMetrics metrics(font);
        // A band two text lines high sits above the plot, filled with the plot background, with
        // the title centred in it.
        const int band = metrics.height() * 2;
        image = QImage(plot.width(), plot.height() + band, QImage::Format_RGB32);
        image.setDevicePixelRatio(plot.devicePixelRatio());
        image.fill(PlotBackground());
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const qreal ratio = plot.devicePixelRatio();
        // The text rectangle is in logical units, hence the pixmap width divided by its pixel
        // ratio.
        painter.drawText(QRectF(0, 0, plot.width() / ratio, band), Qt::AlignCenter, PictureTitle());
        painter.drawPixmap(QPointF(0, band), plot);
    }
    QImageWriter writer(path, "png");
    // A failed grab leaves image null, reported as 图像为空; otherwise the writer's own error is
    // reported.
    if (image.isNull() || !writer.write(image)) {
        if (error)
            *error = image.isNull() ? QStringLiteral("图像为空") : writer.errorString();
        return false;
    }
    return true;
}

} // namespace trend
