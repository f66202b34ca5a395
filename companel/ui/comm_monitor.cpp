/*
 * Live log window of the relay traffic. LogFrame turns a frame into a line with
 * FormatMonitorFrame, adds its time stamp and appends it to the log box; every sent frame also
 * swaps the window icon, so a steady poll shows as a blinking icon. The 暂停监视 box, a right click in
 * the log and SetPaused all set the same pause state, which drops lines and is shown in the
 * caption; a left double click clears the log. 保存报文 writes the log as GBK text into the 报文存档
 * folder and 查看报文 opens the last saved file. Closing only fades and hides the window, so the log
 * outlives it.
 */
#include "companel/ui/comm_monitor.h"
#include "companel/ui/text_save_dialog.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/widgets/open_text_file.h"
#include "common/widgets/window_fade.h"
#include "companel/ui/log_box.h"
#include "companel/ui/monitor_format.h"
#include "companel/ui/window_style.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

namespace companel {

CommMonitor::CommMonitor(QWidget* parent)
    : QDialog(parent), iconA_(MonitorIconA()), iconB_(MonitorIconB()) {
    // A window of its own with minimize, maximize and close buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    box_ = new LogBox(this);
    // Mouse events arrive at the viewport, not the log box itself, so the filter goes there.
    box_->viewport()->installEventFilter(this);
    // Without a context menu, the right button's release reaches eventFilter as the pause toggle.
    box_->setContextMenuPolicy(Qt::NoContextMenu);
    hints_ = new QCheckBox(QStringLiteral("遥信提示"), this);
    hints_->setChecked(true);
    receiveMark_ = new QCheckBox(QStringLiteral("显示收字"), this);
    pause_ = new QCheckBox(QStringLiteral("暂停监视"), this);
    save_ = new QPushButton(QStringLiteral("保存报文"), this);
    view_ = new QPushButton(QStringLiteral("查看报文"), this);
    for (QPushButton* b : {save_, view_})
        b->setAutoDefault(false);
    box_->setAccessibleName(QStringLiteral("通讯记录"));
    // A toggle from the keyboard or a screen reader counts as much as a click.
    connect(hints_, &QCheckBox::toggled, this, [this] { ReadChecks(); });
    connect(receiveMark_, &QCheckBox::toggled, this, [this] { ReadChecks(); });
    connect(pause_, &QCheckBox::toggled, this, [this] {
        ReadChecks();
        ShowCaption();
    });
    connect(save_, &QPushButton::clicked, this, &CommMonitor::Save);
    connect(view_, &QPushButton::clicked, this, &CommMonitor::View);

    // Default file question, editor and message box; each can be replaced in tests.
    AskSavePath = AskTextSavePath;
    OpenViewer = [this](const QString& path) {
        if (!widgets::OpenTextFile(path) && Inform)
            Inform(QStringLiteral("无法打开文件：%1").arg(path));
    };
    Inform = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };

    setWindowIcon(iconA_);
    ShowCaption();
    resize(760, 520);
}

void CommMonitor::ReadChecks() {
    paused_ = pause_->isChecked();
    showReceiveMark_ = receiveMark_->isChecked();
    signalHints_ = hints_->isChecked();
}

void CommMonitor::ShowCaption() {
    setWindowTitle(paused_ ? QStringLiteral("通讯管理 - 暂停监视")
                           : QStringLiteral("通讯管理 - 正常监视"));
}

// setChecked emits toggled only when the box changes, and then ReadChecks reads back the value
// already set here.
void CommMonitor::SetPaused(bool paused) {
    paused_ = paused;
    pause_->setChecked(paused);
    ShowCaption();
}

void CommMonitor::AppendLine(const QString& text, const QTime& time) {
    // While paused, lines are dropped, not kept for later.
    if (paused_)
        return;
    box_->AppendLine(StampLine(text, time));
}

void CommMonitor::LogFrame(int direction, const QByteArray& bytes, const QTime& time) {
    if (paused_)
        return;
    // Direction 0 is a sent frame; any other value is treated as received.
    const bool received = direction != 0;
    if (!received) {
        // Phases 0 and 2 show icon A, 1 and 3 icon B, so the icon alternates with each sent frame.
        setWindowIcon(iconPhase_ == 0 || iconPhase_ == 2 ? iconA_ : iconB_);
        iconPhase_ = (iconPhase_ + 1) % 4;
    }
    AppendLine(FormatMonitorFrame(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                  static_cast<std::size_t>(bytes.size()), received,
                                  showReceiveMark_, signalHints_),
               time);
}

// The name is "(YY-MM-DD HH.MM).txt": the year less 2000 as two digits, and a dot between hour and
// minute.
QString CommMonitor::ProposedName(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    return QString::asprintf("(%02d-%02d-%02d %02d.%02d).txt", d.year() - 2000, d.month(), d.day(),
                             t.hour(), t.minute());
}

// The file is truncated first; success needs every byte of the GBK text written.
bool CommMonitor::SaveTo(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = support::ToGbk(box_->Text());
    return f.write(bytes) == bytes.size();
}

void CommMonitor::Save() {
    const QString folder = support::AppPath(QStringLiteral("报文存档"));
    support::EnsureFolder(folder);
    const QString path = AskSavePath(this, QStringLiteral("运维终端 - 保存通讯监视记录"), folder,
                                     ProposedName(QDateTime::currentDateTime()));
    // An empty path means the question was cancelled: nothing is written.
    if (path.isEmpty())
        return;
    savedPath_ = path;
    if (!SaveTo(path) && Inform)
        Inform(QStringLiteral("无法写入文件：%1").arg(path));
}

void CommMonitor::View() {
    // 查看报文 shows only a file this window has saved; before the first save it explains that
    // instead.
    if (savedPath_.isEmpty()) {
        // Without a saved file there is nothing for an editor to show.
        if (Inform)
            Inform(QStringLiteral("尚未保存报文，请先点击“保存报文”。"));
        return;
    }
    OpenViewer(savedPath_);
}

// Placed by hand: the log takes all but the bottom 40 pixels, and the five controls sit 30 pixels
// above the bottom edge at fixed offsets from the right, so at width 760 they start at x 320, 400,
// 480, 560 and 660.
void CommMonitor::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    box_->setGeometry(0, 0, w, h - 40);
    hints_->setGeometry(w - 440, h - 30, 80, 22);
    receiveMark_->setGeometry(w - 360, h - 30, 80, 22);
    pause_->setGeometry(w - 280, h - 30, 80, 22);
    save_->setGeometry(w - 200, h - 30, 80, 22);
    view_->setGeometry(w - 100, h - 30, 80, 22);
}

bool CommMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            SetPaused(!paused_);
            // Returning true consumes the click, so the log box never sees it.
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            box_->Clear();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The close is refused and the window only fades out and hides, so the object and its log live on;
// fading_ keeps a second close during the fade from starting another.
void CommMonitor::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (fading_)
        return;
    fading_ = true;
    widgets::FadeOutAndHide(this, [this] { fading_ = false; });
}

// Escape goes through close, so it fades like the close button instead of ending the dialog.
void CommMonitor::reject() {
    close();
}

} // namespace companel
