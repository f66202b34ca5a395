#include "monitor_window.h"

#include "common/support/appdir.h"
#include "common/widgets/desktop_open.h"
#include "common/widgets/file_dialog_fit.h"
#include "lanpanel/engine/lan_core.h"
#include "lanpanel/server/monitor_log.h"
#include "monitor_window_report.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lanpanel::ui {

MonitorModel::MonitorModel(MonitorLog& log, const QFontMetrics& metrics, QObject* parent)
    : QAbstractListModel(parent), log_(log), metrics_(metrics), shown_(log.LineCount()) {
    for (int row = 0; row < shown_; ++row)
        widest_ = std::max(widest_, metrics_.horizontalAdvance(log_.Line(row)));
    connect(&log_, &MonitorLog::LineAdded, this, &MonitorModel::OnLineAdded);
}

int MonitorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_)
        return {};
    if (role == Qt::DisplayRole)
        return report_ ? ReportLine(log_.Line(index.row())) : log_.Line(index.row());
    if (role == kRelayRole)
        return log_.LineRelay(index.row());
    if (role == Qt::SizeHintRole) // every row as wide as the widest, so the scroll width fits
        return QSize(widest_ + 8, metrics_.height() + 2);
    return {};
}

void MonitorModel::SetReport(bool report) {
    if (report == report_)
        return;
    beginResetModel();
    report_ = report;
    endResetModel();
}

void MonitorModel::OnLineAdded(const QString& line) {
    widest_ = std::max(widest_, metrics_.horizontalAdvance(line));
    // At its bound the log has let its oldest line go: that is the bottom row here.
    const int kept = log_.LineCount() - 1;
    if (kept < shown_) {
        beginRemoveRows(QModelIndex(), kept, shown_ - 1);
        shown_ = kept;
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), 0, 0);
    shown_ = log_.LineCount();
    endInsertRows();
}

void RelayLineFilter::SetRelay(int relay) {
    if (relay == relay_)
        return;
    relay_ = relay;
    invalidateRowsFilter();
}

bool RelayLineFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (relay_ < 0)
        return true;
    return sourceModel()
               ->index(sourceRow, 0, sourceParent)
               .data(MonitorModel::kRelayRole)
               .toInt() == relay_;
}

MonitorWindow::MonitorWindow(MonitorLog& log, QWidget* parent)
    : QMainWindow(parent, Qt::Window), log_(log), list_(new QListView(this)),
      model_(new MonitorModel(log, list_->fontMetrics(), this)),
      filter_(new RelayLineFilter(this)) {
    setWindowTitle(QStringLiteral("通讯管理"));
    resize(760, 480);
    filter_->setSourceModel(model_);
    list_->setModel(model_);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCentralWidget(list_);
    connect(list_, &QListView::doubleClicked, this, &MonitorWindow::TogglePause);

    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    file->addAction(QStringLiteral("保存..."), this, &MonitorWindow::Save);
    file->addAction(QStringLiteral("查看..."), this, &MonitorWindow::View);
    file->addAction(QStringLiteral("退出"), this, &QWidget::hide);
    // 报文 shows the frames as bytes, 报告 says them in words; the log and what is saved from
    // it stay the bytes either way.
    QMenu* watch = menuBar()->addMenu(QStringLiteral("监视"));
    auto* shown = new QActionGroup(this);
    framesAction_ = watch->addAction(QStringLiteral("报文"));
    reportAction_ = watch->addAction(QStringLiteral("报告"));
    for (QAction* a : {framesAction_, reportAction_}) {
        a->setCheckable(true);
        shown->addAction(a);
    }
    framesAction_->setChecked(true);
    connect(reportAction_, &QAction::toggled, model_, &MonitorModel::SetReport);
    QMenu* op = menuBar()->addMenu(QStringLiteral("操作"));
    pauseAction_ = op->addAction(QStringLiteral("暂停"), this, &MonitorWindow::Pause);
    continueAction_ = op->addAction(QStringLiteral("继续"), this, &MonitorWindow::Continue);
    pauseAction_->setCheckable(true);
    continueAction_->setCheckable(true);
    ShowPauseState();

    saveDialog_ = [](QWidget* parent, const QString& proposed) {
        widgets::FileQuestion q;
        q.title = QStringLiteral("保存通讯监视记录");
        q.folder = QFileInfo(proposed).absolutePath();
        q.name = QFileInfo(proposed).fileName();
        q.filter = QStringLiteral("文本文件(*.txt)");
        q.suffix = QStringLiteral("txt");
        return widgets::AskSaveFile(parent, q);
    };
    viewer_ = [this](const QString& path) {
        widgets::OpenWithDesktop(
            path,
            path == log_.SavedPath() ? QStringLiteral("通讯记录")
                                     : QStringLiteral("报文存档文件夹"),
            widgets::SystemLauncher(), [window = QPointer<QWidget>(this)](const QString& message) {
                QMessageBox::information(window, QStringLiteral("通讯管理"), message);
            });
    };
}

void MonitorWindow::SetStation(LanCore* core) {
    core_ = core;
    if (!core_)
        return;
    // The choice sits above the list, in the window's own area: a station of one never sees it.
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    relayBar_ = new QWidget(area);
    auto* row = new QHBoxLayout(relayBar_);
    row->setContentsMargins(6, 4, 6, 2);
    auto* label = new QLabel(QStringLiteral("显示装置："), relayBar_);
    relayChoice_ = new QComboBox(relayBar_);
    relayChoice_->setAccessibleName(QStringLiteral("显示装置"));
    relayChoice_->setMinimumContentsLength(16);
    label->setBuddy(relayChoice_);
    row->addWidget(label);
    row->addWidget(relayChoice_);
    row->addStretch(1);
    column->addWidget(relayBar_);
    takeCentralWidget();
    column->addWidget(list_, 1);
    setCentralWidget(area);
    connect(relayChoice_, &QComboBox::activated, this,
            [this](int item) { ShowRelay(relayChoice_->itemData(item).toInt()); });
    connect(core_, &LanCore::RelayAdded, this, &MonitorWindow::FillRelayChoice);
    connect(core_, &LanCore::RelayRemoved, this, &MonitorWindow::FillRelayChoice);
    // Rows change with every interrogation answer and signal change; only a new address
    // changes what the choice lists.
    connect(core_, &LanCore::RowChanged, this, [this](int i) {
        if (relayChoice_->itemText(i + 1) != core_->Relay(i).AddressText())
            FillRelayChoice();
    });
    FillRelayChoice();
}

void MonitorWindow::FillRelayChoice() {
    // Rows move when a relay is removed: the choice follows the address, not the row.
    const QString chosen =
        relayChoice_->currentIndex() > 0 ? relayChoice_->currentText() : QString();
    const QSignalBlocker quiet(relayChoice_);
    relayChoice_->clear();
    relayChoice_->addItem(QStringLiteral("全部装置"), -1);
    int keep = 0;
    for (int i = 0; i < core_->RelayCount(); ++i) {
        const QString ip = core_->Relay(i).AddressText();
        relayChoice_->addItem(ip, i);
        if (ip == chosen)
            keep = i + 1;
    }
    relayChoice_->setCurrentIndex(keep);
    ShowRelay(relayChoice_->itemData(keep).toInt());
    // A station of one has nothing to choose between: the window stays as it always was.
    relayBar_->setVisible(core_->RelayCount() > 1);
}

void MonitorWindow::ShowRelay(int relay) {
    filter_->SetRelay(relay);
    // All lines need no filter: the list reads the log's model itself, as cheap as ever.
    QAbstractItemModel* wanted = relay < 0 ? static_cast<QAbstractItemModel*>(model_) : filter_;
    if (list_->model() != wanted)
        list_->setModel(wanted);
    if (!relayChoice_)
        return;
    const int item = relayChoice_->findData(relay);
    if (item >= 0)
        relayChoice_->setCurrentIndex(item);
}

void MonitorWindow::Save() {
    const QString folder = MonitorLog::SaveFolder();
    support::EnsureFolder(folder);
    const QString path = saveDialog_(this, folder + QLatin1Char('/') + log_.ProposedFileName());
    if (path.isEmpty())
        return;
    QString error;
    if (!log_.Save(path, &error))
        QMessageBox::warning(this, QStringLiteral("通讯管理"),
                             QStringLiteral("无法保存文件 %1：%2").arg(path, error));
}

void MonitorWindow::View() {
    // Before the first save there is no file of this run yet, but earlier runs' files are in
    // the save folder: that is what opens.
    if (log_.SavedPath().isEmpty()) {
        const QString folder = MonitorLog::SaveFolder();
        support::EnsureFolder(folder);
        viewer_(folder);
        return;
    }
    viewer_(log_.SavedPath());
}

void MonitorWindow::Pause() {
    log_.SetPaused(true);
    ShowPauseState();
}

void MonitorWindow::Continue() {
    log_.SetPaused(false);
    ShowPauseState();
}

void MonitorWindow::TogglePause() {
    log_.TogglePaused();
    ShowPauseState();
}

void MonitorWindow::ShowPauseState() {
    pauseAction_->setChecked(log_.Paused());
    continueAction_->setChecked(!log_.Paused());
}

void MonitorWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void MonitorWindow::showEvent(QShowEvent* event) {
    // Left to the window manager, the window opened centred on the main dialog, its bottom
    // below a 768-pixel screen. The first time, it goes where all of it can be seen; after that
    // it stays where the engineer put it.
    if (!placed_) {
        placed_ = true;
        if (const QScreen* s = screen()) {
            constexpr int kFrameAllowance = 40; // title bar and borders the manager adds
            const QRect area = s->availableGeometry();
            resize(std::min(width(), area.width() - 16),
                   std::min(height(), area.height() - kFrameAllowance));
            move(area.right() - width() - 8, area.bottom() - height() - kFrameAllowance + 8);
        }
    }
    QMainWindow::showEvent(event);
}

void MonitorWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

} // namespace lanpanel::ui
