/*
 * Connects a LiveValues object to the owner window's record button, trend button and user
 * messages. Signals from the values pass notes to Tell and refresh the record button's caption and
 * tooltip through ShowState. The record button starts or stops recording, and its context menu
 * sets the recorder's minimum interval. StartRecording asks CurrentRelay for the model and address
 * on each start, and RelayChanged restarts a running recording. The trend window is made on the
 * first OpenTrends and deleted with this object.
 */
#include "common/trend/live_values_view.h"

#include "common/support/appdir.h"
#include "common/trend/trend_window.h"

#include <QActionGroup>
#include <QDir>
#include <QMenu>
#include <QPushButton>

namespace trend {

namespace {

// Zero means a row at every change; whole minutes are shown as minutes, so 120 reads as 2 minutes
// while 90 stays 90 seconds.
QString IntervalText(int seconds) {
    if (seconds == 0)
        return QStringLiteral("每次变化都记录");
    if (seconds % 60 == 0)
        return QStringLiteral("每个通道每 %1 分钟最多一行").arg(seconds / 60);
    return QStringLiteral("每个通道每 %1 秒最多一行").arg(seconds);
}

} // namespace

const std::vector<int>& LiveValuesView::IntervalChoices() {
    // The choices are in seconds; SetIntervalSeconds turns them into milliseconds for the
    // recorder.
    static const std::vector<int> seconds = {0, 1, 10, 60};
    return seconds;
}

LiveValuesView::LiveValuesView(LiveValues& values, QWidget* owner)
    : values_(values), owner_(owner) {
    connect(&values_, &LiveValues::Note, this, &LiveValuesView::TellUser);
    connect(&values_, &LiveValues::RecordingChanged, this, &LiveValuesView::ShowState);
}

LiveValuesView::~LiveValuesView() {
    // When the trend window was never opened this deletes a null pointer, which does nothing.
    delete trends_;
}

void LiveValuesView::SetRecordButton(QPushButton* button) {
    recordButton_ = button;
    connect(button, &QPushButton::clicked, this, &LiveValuesView::ToggleRecording);
    // The interval is a choice made once, beside the button rather than in its way.
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu lives on the stack and exec blocks until it closes, so the action group it
        // parents goes with it.
        QMenu menu(recordButton_);
        menu.setAccessibleName(QStringLiteral("记录间隔"));
        auto* group = new QActionGroup(&menu);
        for (int s : IntervalChoices()) {
            QAction* action =
                menu.addAction(IntervalText(s), this, [this, s] { SetIntervalSeconds(s); });
            action->setCheckable(true);
            // The tick shows the recorder's current interval, read back in whole seconds.
            action->setChecked(s == IntervalSeconds());
            group->addAction(action);
        }
        menu.exec(recordButton_->mapToGlobal(at));
    });
    // The button gets its caption and tooltip at once; before a button is set, ShowState does
    // nothing.
    ShowState();
}

void LiveValuesView::SetTrendButton(QPushButton* button) {
    connect(button, &QPushButton::clicked, this, &LiveValuesView::OpenTrends);
}

int LiveValuesView::IntervalSeconds() const {
    // Integer division drops any part of a second, so 1500 ms reads as 1.
    return static_cast<int>(values_.Recorder().MinIntervalMs() / 1000);
}

void LiveValuesView::SetIntervalSeconds(int seconds) {
    values_.Recorder().SetMinIntervalMs(static_cast<qint64>(seconds) * 1000);
    ShowState();
}

QString LiveValuesView::ShownPath(const QString& path) {
    const QString relative = QDir(support::AppDir()).relativeFilePath(path);
    // A path outside the program's folder (its relative form starts with "..") is shown whole.
    return QDir::toNativeSeparators(relative.startsWith(QStringLiteral("..")) ? path : relative);
}

void LiveValuesView::ShowState() {
    if (!recordButton_)
        return;
    const bool on = values_.Recording();
    recordButton_->setText(on ? QStringLiteral("停止记录") : QStringLiteral("开始记录"));
    // The file path heads the tooltip only while recording.
    QString tip = on ? QDir::toNativeSeparators(values_.Recorder().FilePath()) + u'\n' : QString();
    tip += QStringLiteral("记录间隔：%1（右键选择）").arg(IntervalText(IntervalSeconds()));
    recordButton_->setToolTip(tip);
    recordButton_->setAccessibleDescription(tip);
}

void LiveValuesView::TellUser(const QString& text, bool failure) {
    if (Tell)
        Tell(text, failure);
}

void LiveValuesView::ToggleRecording() {
    if (values_.Recording())
        StopRecording();
    else
        StartRecording();
}

bool LiveValuesView::StartRecording() {
    // Without CurrentRelay, an empty relay is passed on.
    const Relay relay = CurrentRelay ? CurrentRelay() : Relay();
    QString error;
    if (!values_.StartRecording(relay.model, relay.address, &error)) {
        TellUser(error, true);
        return false;
    }
    TellUser(QStringLiteral("开始记录：%1").arg(ShownPath(values_.Recorder().FilePath())), false);
    return true;
}

void LiveValuesView::StopRecording() {
    if (!values_.Recording())
        return;
    values_.StopRecording();
    // When the recorder wrote several files, the message adds their count and the first one.
    const QStringList files = values_.Recorder().FilePaths();
    QString text = QStringLiteral("停止记录，共 %1 行：%2")
                       .arg(values_.Recorder().RowsWritten())
                       .arg(ShownPath(values_.Recorder().FilePath()));
    if (files.size() > 1)
        text += QStringLiteral("（每小时一个文件，共 %1 个，第一个：%2）")
                    .arg(files.size())
                    .arg(ShownPath(files.first()));
    TellUser(text, false);
}

void LiveValuesView::RelayChanged() {
    if (!values_.Recording())
        return;
    // The stop message reports the old file's rows before the new start opens another file.
    StopRecording();
    StartRecording();
}

void LiveValuesView::OpenTrends() {
    if (!trends_) {
        trends_ = new TrendWindow(&values_.Store(), owner_);
        trends_->setWindowIcon(owner_->windowIcon());
        connect(trends_, &TrendWindow::VisibleChanged, &values_, &LiveValues::SetWatched);
        // The relay is looked up each time the window asks, so it names whichever relay is current
        // then.
        trends_->RelayName = [this] {
            const Relay relay = CurrentRelay ? CurrentRelay() : Relay();
            return relay.address.isEmpty()
                       ? relay.model
                       : QStringLiteral("%1 %2").arg(relay.model, relay.address);
        };
    }
    // The window is moved beside the owner only when hidden, so a visible window keeps the place
    // the user gave it.
    if (!trends_->isVisible())
        trends_->PlaceBeside(owner_);
    trends_->showNormal();
    trends_->raise();
    trends_->activateWindow();
}

} // namespace trend
