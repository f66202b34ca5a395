#include "main_dialog.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/trend/trend_window.h"
#include "common/widgets/flat_button.h"
#include "common/widgets/sound_player.h"
#include "control_pages.h"
#include "ip_address_edit.h"
#include "lan_resources.h"
#include "measurement_page.h"
#include "monitor_window.h"
#include "prompter.h"
#include "report_list.h"
#include "settings_page.h"
#include "splash_window.h"
#include "value_pages.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace lanpanel::ui {

namespace {
constexpr int kPageLeft = 100;
constexpr int kPageTop = 80;
constexpr int kPageMargin = 5;

const QString kStart = QStringLiteral("启动服务");
const QString kManage = QStringLiteral("通讯管理");
const QString kStop = QStringLiteral("停止服务");
const QString kRestart = QStringLiteral("重启服务");
const QString kFailTitle = QStringLiteral("失败提示!");

widgets::FlatButton* ServiceButton(const QString& caption, const QString& icon, QWidget* parent) {
    auto* b = new widgets::FlatButton(parent);
    b->setText(caption);
    b->SetIcon(LanIcon(icon));
    b->setIconSize(QSize(32, 32));
    b->setFixedSize(76, 66);
    b->SetColor(widgets::FlatButton::BackIdle, QColor(244, 244, 244));
    b->SetColor(widgets::FlatButton::BackHover, QColor(214, 228, 248));
    return b;
}

// The style draws disabled text in a pale grey (1.6:1 on the boxes) that hardly shows. The
// boxes are disabled because nobody types in them, not because what they say is out of date;
// a page button that waits for a relay still says which page it is, greyed but readable.
void ReadableWhenDisabled(QWidget* w, const QColor& text = QColor(0x44, 0x44, 0x44)) {
    QPalette pal = w->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        pal.setColor(QPalette::Disabled, role, text);
    w->setPalette(pal);
}

QLineEdit* ReadOnlyBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setEnabled(false);
    box->setFixedWidth(110);
    ReadableWhenDisabled(box);
    return box;
}

// The link state as the label inside the window says it: the title without the program's name.
QString LinkStateText(const QString& title) {
    return QStringLiteral("连接状态：") + title.section(QStringLiteral(" - "), 0, 0);
}
} // namespace

MainDialog::MainDialog(LanCore& core, Prompter& prompter, widgets::SoundPlayer* player,
                       MainDialogOptions options, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      core_(core), prompter_(prompter), player_(player), options_(std::move(options)),
      top_(new QWidget(this)), left_(new QWidget(this)), updateTimer_(new QTimer(this)) {
    updateTimer_->setSingleShot(true);
    connect(updateTimer_, &QTimer::timeout, this, &MainDialog::FlushUpdates);
    liveView_ = std::make_unique<trend::LiveValuesView>(core_.Values(), this);
    // The model as the 设备型号 box shows it, else as the relay named itself, names the file.
    liveView_->CurrentRelay = [this] {
        QString model = modelList_->currentText();
        if (model.isEmpty())
            model = QString::fromLatin1(core_.Engine().ModelText()).trimmed();
        if (model.isEmpty())
            model = QStringLiteral("未识别");
        const auto ip = address_->Octets();
        return trend::LiveValuesView::Relay{
            model, QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3])};
    };
    liveView_->Tell = [this](const QString& text, bool failure) { RecordingNote(text, failure); };
    setWindowTitle(kTitleClosed);
    setWindowIcon(LanIcon(kIconProgram));
    setSizeGripEnabled(true);
    resize(1180, 720);
    BuildControls();
    FitOnScreen();
}

MainDialog::~MainDialog() {
    // A recording still running ends while the dialog can still say how it ended; the trend
    // window goes with the view.
    liveView_->StopRecording();
    liveView_.reset();
}

void MainDialog::BuildControls() {
    startButton_ = ServiceButton(kStart, QStringLiteral("service_start.svg"), top_);
    stopButton_ = ServiceButton(kStop, QStringLiteral("service_stop.svg"), top_);
    modelList_ = new QComboBox(top_);
    modelList_->setEnabled(false);
    modelList_->setMinimumWidth(150);
    ReadableWhenDisabled(modelList_);
    address_ = new IpAddressEdit(top_);
    series_ = ReadOnlyBox(top_);
    version_ = ReadOnlyBox(top_);
    rtu_ = new QLineEdit(top_);
    rtu_->setFixedWidth(110);
    modelList_->setAccessibleName(QStringLiteral("设备型号"));
    address_->setAccessibleName(QStringLiteral("设备地址"));
    series_->setAccessibleName(QStringLiteral("软件系列号"));
    version_->setAccessibleName(QStringLiteral("软件版本号"));
    rtu_->setAccessibleName(QStringLiteral("RTU"));

    auto* row = new QHBoxLayout(top_);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    row->addWidget(startButton_);
    row->addWidget(stopButton_);
    row->addSpacing(16);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(new QLabel(QStringLiteral("设备型号："), top_), 0, 0, Qt::AlignRight);
    grid->addWidget(modelList_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("设备地址："), top_), 0, 2, Qt::AlignRight);
    grid->addWidget(address_, 0, 3, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("RTU："), top_), 0, 4, Qt::AlignRight);
    grid->addWidget(rtu_, 0, 5);
    grid->addWidget(new QLabel(QStringLiteral("软件系列号："), top_), 1, 0, Qt::AlignRight);
    grid->addWidget(series_, 1, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("软件版本号："), top_), 1, 2, Qt::AlignRight);
    grid->addWidget(version_, 1, 3, Qt::AlignLeft);
    recordButton_ = new QPushButton(QStringLiteral("开始记录"), top_);
    recordButton_->setAutoDefault(false);
    grid->addWidget(recordButton_, 1, 4, 1, 2, Qt::AlignLeft);
    trendButton_ = new QPushButton(QStringLiteral("趋势图"), top_);
    trendButton_->setAutoDefault(false);
    grid->addWidget(trendButton_, 1, 6, Qt::AlignLeft);
    // The title bar is not always in view (nor read by everyone): the link state shows here too.
    linkState_ = new QLabel(LinkStateText(windowTitle()), top_);
    linkState_->setAccessibleName(QStringLiteral("连接状态"));
    linkState_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(linkState_, 0, 6, 1, 2, Qt::AlignLeft);
    row->addLayout(grid);
    recordStatus_ = new QLabel(top_);
    recordStatus_->setWordWrap(true);
    recordStatus_->setMinimumWidth(120);
    recordStatus_->setAccessibleName(QStringLiteral("记录状态"));
    row->addWidget(recordStatus_, 1);

    ReadableWhenDisabled(left_, QColor(0x66, 0x66, 0x66)); // 5.2:1 on the buttons' grey
    BuildPageButtons();

    connect(startButton_, &QPushButton::clicked, this, &MainDialog::StartService);
    connect(stopButton_, &QPushButton::clicked, this, &MainDialog::StopOrRestartService);
    liveView_->SetTrendButton(trendButton_);
    liveView_->SetRecordButton(recordButton_);
}

void MainDialog::RecordingNote(const QString& text, bool failure) {
    // The path may be long: the label shows the file's name, its tooltip the whole text.
    QString shown = text;
    const QString file = core_.Values().Recorder().FilePath();
    if (!file.isEmpty()) {
        const QString name = QFileInfo(file).fileName();
        shown.replace(QDir::toNativeSeparators(file), name);
        shown.replace(trend::LiveValuesView::ShownPath(file), name);
    }
    recordStatus_->setText(shown);
    recordStatus_->setToolTip(text);
    recordStatus_->setStyleSheet(failure ? QStringLiteral("color: #c00000;") : QString());
    if (CommServer* server = core_.Server())
        server->Monitor().Log(text);
}

void MainDialog::Initialise() {
    if (options_.splash) {
        SplashWindow splash([this](const QString& name) { PlaySound(name); });
        splash.exec();
    }
    support::InitAppDir();
    SetUpButtons();
    ConnectCore();
    // What the core reports of its start (no templates, a bad address file) is shown once the
    // dialog is up, over it.
    core_.Start(options_.templateFolder);
    for (const auto& tpl : core_.Shared().Templates)
        modelList_->addItem(
            support::FieldText(tpl->FileName, kTextField).remove(QStringLiteral(".xml")));
    modelList_->setCurrentIndex(-1);
    address_->SetOctets(core_.Shared().DeviceIp);
    rtu_->setText(QString::number(core_.Shared().DeviceAddress));
    connect(rtu_, &QLineEdit::textChanged, this, &MainDialog::OnRtuChanged);
    CreatePages();
    // The pages name the relay from the same source: the check's owner, the download question.
    const IdentityFn identity = [this] {
        const ProtocolEngine& engine = core_.Engine();
        RelayIdentity id =
            IdentifiedRelay(engine.ModelText(), engine.VersionText(), engine.SeriesNumber());
        if (const DeviceTemplate* tpl = core_.Shared().SelectedTemplate())
            id.shownModel =
                support::FieldText(tpl->FileName, kTextField).remove(QStringLiteral(".xml"));
        if (CommServer* server = core_.Server())
            id.ip = server->DeviceAddressText();
        id.station = core_.Shared().DeviceAddress;
        return id;
    };
    Measurement()->SetIdentitySource(identity);
    Settings()->SetIdentitySource(identity);
}

void MainDialog::ConnectCore() {
    ProtocolEngine& engine = core_.Engine();
    connect(
        &engine, &ProtocolEngine::PageReload, this,
        [this](lanpanel::Page p) {
            MarkFresh(p);
            if (LanPage* page = Page(p))
                page->Reload();
        },
        Qt::QueuedConnection);
    connect(&engine, &ProtocolEngine::PageUpdate, this, &MainDialog::QueueUpdate,
            Qt::QueuedConnection);
    connect(&engine, &ProtocolEngine::TemplateSelected, this, &MainDialog::OnTemplateSelected,
            Qt::QueuedConnection);
    connect(&core_, &LanCore::DeviceLost, this, &MainDialog::OnDeviceLost, Qt::QueuedConnection);
    connect(&core_, &LanCore::TitleChanged, this, &MainDialog::ShowLinkState);
    connect(&core_, &LanCore::PlaySound, this, &MainDialog::PlaySound);
    // A box must not open inside a socket read: it would run the event loop under the engine.
    connect(&core_, &LanCore::ShowMessage, this, &MainDialog::Inform, Qt::QueuedConnection);
}

void MainDialog::Inform(const QString& text, const QString& title, MessageIcon icon) {
    prompter_.Inform(this, text, title, icon);
}

void MainDialog::ShowLinkState(const QString& title) {
    setWindowTitle(title);
    linkState_->setText(LinkStateText(title));
}

void MainDialog::StartService() {
    // The typed address counts from here on, also when the service already runs.
    const bool running = core_.Listening();
    const bool listening = core_.StartService(address_->Octets());
    if (running) {
        if (monitor_) {
            monitor_->show();
            monitor_->raise();
            monitor_->activateWindow();
        }
        return;
    }
    // A start that failed leaves the button as it is, so that pressing it tries again; the
    // title and a message have said why.
    if (!monitor_) {
        monitor_ = new MonitorWindow(core_.Server()->Monitor(), this);
        monitor_->setWindowIcon(LanIcon(kIconProgram));
        monitor_->List()->setAccessibleName(QStringLiteral("通讯监视记录"));
    }
    if (listening)
        ShowServiceListening();
}

void MainDialog::ShowServiceListening() {
    startButton_->setText(kManage);
    startButton_->SetIcon(LanIcon(QStringLiteral("service_monitor.svg")));
}

void MainDialog::StopOrRestartService() {
    if (!core_.ServiceCreated()) {
        Inform(QStringLiteral("还没有设备连接上应用程序，无须停止!"), kFailTitle,
               MessageIcon::Information);
        return;
    }
    if (stopOffered_) {
        if (!prompter_.AskOkCancel(this, QStringLiteral("该操作将退出现有连接，是否继续？  "),
                                   kFailTitle))
            return;
        // The core forgets the relay and says "stopped"; the dialog clears what it showed.
        core_.StopService();
        OnDeviceLost();
        stopOffered_ = false;
        stopButton_->setText(kRestart);
        stopButton_->SetIcon(LanIcon(QStringLiteral("service_restart.svg")));
    } else {
        // The title comes from the core: "waiting", or the failure of a server that still
        // cannot listen.
        if (!core_.ResumeService())
            return;
        ShowServiceListening();
        stopOffered_ = true;
        stopButton_->setText(kStop);
        stopButton_->SetIcon(LanIcon(QStringLiteral("service_stop.svg")));
    }
}

void MainDialog::OnRtuChanged(const QString& text) {
    core_.SetStationAddress(text);
    PostReload(lanpanel::Page::Measurement);
    PostReload(lanpanel::Page::Signals);
}

void MainDialog::OnTemplateSelected() {
    const SharedState& shared = core_.Shared();
    int entry = -1;
    for (std::size_t i = 0; i < shared.Templates.size(); ++i)
        if (shared.Templates[i]->Index == shared.SelectedTemplateIndex)
            entry = static_cast<int>(i);
    modelList_->setCurrentIndex(entry);
    version_->setText(support::FromGbk(core_.Engine().VersionText()));
    series_->setText(QString::number(core_.Engine().SeriesNumber(), 16));
    for (int p = 0; p < kPages; ++p)
        PostReload(static_cast<lanpanel::Page>(p));
    EnableDevicePages(true);
}

void MainDialog::OnDeviceLost() {
    // The core has forgotten the relay already; this clears what the window showed of it.
    // A loss reported just before 停止服务 arrives after it; the button must keep offering
    // 重启服务 then.
    if (core_.ServiceCreated() && !core_.Stopped()) {
        stopOffered_ = true;
        stopButton_->setText(kStop);
        stopButton_->SetIcon(LanIcon(QStringLiteral("service_stop.svg")));
    }
    PostReload(lanpanel::Page::Measurement);
    EnableDevicePages(false);
    // A page that reads or acts on the relay must not stay in view with its buttons live.
    const auto shown = static_cast<PollPage>(core_.Shared().CurrentPage);
    if (shown == PollPage::Settings || shown == PollPage::Plates || shown == PollPage::Operations)
        ShowPage(static_cast<int>(lanpanel::Page::Measurement));
    // Signals and protection values stay for the engineer to read, marked as the departed
    // relay's until fresh ones arrive.
    Signals()->SetStale(true);
    Protection()->SetStale(true);
    modelList_->setCurrentIndex(-1);
    version_->clear();
    series_->clear();
}

void MainDialog::PlaySound(const QString& name) {
    if (player_)
        player_->Play(name);
    emit SoundRequested(name);
}

void MainDialog::resizeEvent(QResizeEvent* event) {
    if (event)
        QDialog::resizeEvent(event);
    top_->setGeometry(0, 0, width(), kPageTop);
    left_->setGeometry(0, kPageTop, kPageLeft, height() - kPageTop);
    const QRect area(kPageLeft, kPageTop, std::max(0, width() - kPageLeft - kPageMargin),
                     std::max(0, height() - kPageTop - kPageMargin));
    for (LanPage* page : pages_)
        if (page)
            page->setGeometry(area);
}

void MainDialog::FitOnScreen() {
    const QScreen* where = screen();
    if (!where)
        return;
    // Until the window manager has framed the window its frame is unknown: a title bar and
    // borders of the usual size are assumed, and the fit is made again once it is known.
    QMargins frame(geometry().left() - frameGeometry().left(),
                   geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(),
                   frameGeometry().bottom() - geometry().bottom());
    if (frame.isNull())
        frame = kUsualFrame;
    const QRect client = FitClientInFrame(where->availableGeometry(), size(), frame);
    resize(client.size());
    // A window's position is its frame's.
    move(client.topLeft() - QPoint(frame.left(), frame.top()));
}

QRect FitClientInFrame(const QRect& free, const QSize& client, const QMargins& frame) {
    const QSize size = client.boundedTo(free.size().shrunkBy(frame));
    QRect outer(QPoint(0, 0), size.grownBy(frame));
    outer.moveCenter(free.center());
    outer.moveTopLeft(
        QPoint(std::max(outer.left(), free.left()), std::max(outer.top(), free.top())));
    return QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size);
}

bool MainDialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // The frame becomes known after the first show, when the window manager has placed it.
    const auto type = event->type();
    if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) && !framed_ &&
        isVisible() && frameGeometry() != geometry()) {
        framed_ = true;
        if (!QRect(screen()->availableGeometry()).contains(frameGeometry()))
            FitOnScreen();
    }
    return handled;
}

void MainDialog::closeEvent(QCloseEvent* event) {
    // Every recorded value reaches its file before the program ends.
    liveView_->StopRecording();
    core_.Close();
    event->accept();
    done(QDialog::Accepted);
}

void MainDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addSeparator();
    menu.addAction(QStringLiteral("趋势图..."), this, &MainDialog::OpenTrends);
    menu.addAction(QStringLiteral("版本信息..."), this, &MainDialog::ShowAbout);
    menu.exec(event->globalPos());
}

void MainDialog::ShowAbout() {
    QMessageBox::about(this, QStringLiteral("版本信息"), QStringLiteral("运维终端 V1.0 版"));
}

} // namespace lanpanel::ui
