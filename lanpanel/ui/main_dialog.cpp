#include "main_dialog.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/support/profile.h"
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

#include <QAbstractButton>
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

const QByteArray kSection = "Device";
const std::array<QByteArray, 4> kIpKeys = {"LastDevIP1", "LastDevIP2", "LastDevIP3", "LastDevIP4"};
const QByteArray kRtuKey = "LastDevRTU";

struct PageButtonInfo {
    const char* caption;
    const char* tooltip;
    const char* icon;
    std::uint16_t currentPage;
    bool needsDevice; // usable only while an identified relay is there to read or act on
};
// In the order of lanpanel::Page.
const std::array<PageButtonInfo, MainDialog::kPages> kPageButtons = {{
    {"遥测值", "显示遥测", "page_measure.svg", 0, false},
    {"遥信值", "显示遥信", "page_signals.svg", 0, false},
    {"配置类", "显示定值", "page_settings.svg", 1, true},
    {"压板类", "显示压板", "page_plates.svg", 2, true},
    {"保护值", "显示保护模拟量", "page_protection.svg", 3, false},
    {"操作类", "显示遥控", "page_operations.svg", 4, true},
}};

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

QLineEdit* ReadOnlyBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setEnabled(false);
    box->setFixedWidth(110);
    return box;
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
    // On a small screen or at a large scaling the dialog starts no bigger than the screen.
    if (const QScreen* s = screen()) {
        const QSize room = s->availableGeometry().size();
        resize(std::min(width(), room.width()), std::min(height(), room.height()));
    }
    BuildControls();
}

MainDialog::~MainDialog() {
    // A recording still running ends while the dialog can still say how it ended; the trend
    // window goes with the view.
    liveView_->StopRecording();
    liveView_.reset();
}

MeasurementPage* MainDialog::Measurement() const {
    return static_cast<MeasurementPage*>(Page(lanpanel::Page::Measurement));
}
SignalsPage* MainDialog::Signals() const {
    return static_cast<SignalsPage*>(Page(lanpanel::Page::Signals));
}
ProtectionPage* MainDialog::Protection() const {
    return static_cast<ProtectionPage*>(Page(lanpanel::Page::Protection));
}

SettingsPage* MainDialog::Settings() const {
    return static_cast<SettingsPage*>(Page(lanpanel::Page::Settings));
}
PlatesPage* MainDialog::Plates() const {
    return static_cast<PlatesPage*>(Page(lanpanel::Page::Plates));
}
OperationsPage* MainDialog::Operations() const {
    return static_cast<OperationsPage*>(Page(lanpanel::Page::Operations));
}

void MainDialog::BuildControls() {
    startButton_ = ServiceButton(kStart, QStringLiteral("service_start.svg"), top_);
    stopButton_ = ServiceButton(kStop, QStringLiteral("service_stop.svg"), top_);
    modelList_ = new QComboBox(top_);
    modelList_->setEnabled(false);
    modelList_->setMinimumWidth(150);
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
    row->addLayout(grid);
    recordStatus_ = new QLabel(top_);
    recordStatus_->setWordWrap(true);
    recordStatus_->setMinimumWidth(120);
    recordStatus_->setAccessibleName(QStringLiteral("记录状态"));
    row->addWidget(recordStatus_, 1);

    auto* column = new QVBoxLayout(left_);
    column->setContentsMargins(5, 0, 5, 5);
    column->setSpacing(4);
    for (int b = 0; b < kPages; ++b) {
        const PageButtonInfo& info = kPageButtons[static_cast<std::size_t>(b)];
        auto* button = new widgets::FlatButton(left_);
        button->setText(QString::fromUtf8(info.caption));
        button->setFixedSize(88, 62);
        button->setIconSize(QSize(32, 32));
        button->setEnabled(!info.needsDevice);
        button->setAccessibleName(QString::fromUtf8(info.caption));
        pageButtons_[static_cast<std::size_t>(b)] = button;
        column->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, b] { ShowPage(b); });
    }
    column->addStretch(1);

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
    if (!core_.ScanTemplates(options_.templateFolder))
        Inform(QStringLiteral("没有换到设备模板，初始化失败！"), QString(),
               MessageIcon::Information);
    for (const auto& tpl : core_.Shared().Templates)
        modelList_->addItem(
            support::FieldText(tpl->FileName, kTextField).remove(QStringLiteral(".xml")));
    modelList_->setCurrentIndex(-1);
    core_.Shared().SelectedTemplateIndex = kNoTemplate;
    ReadIni();
    CreatePages();
    Measurement()->SetIdentitySource([this] {
        const ProtocolEngine& engine = core_.Engine();
        return RelayIdentity{engine.ModelText(), engine.VersionText(), engine.SeriesNumber()};
    });
}

void MainDialog::SetUpButtons() {
    for (int b = 0; b < kPages; ++b) {
        const PageButtonInfo& info = kPageButtons[static_cast<std::size_t>(b)];
        widgets::FlatButton* button = pageButtons_[static_cast<std::size_t>(b)];
        button->SetIcon(LanIcon(QString::fromUtf8(info.icon)));
        button->SetTooltipText(QString::fromUtf8(info.tooltip));
        button->SetColor(widgets::FlatButton::BackIdle, QColor(244, 244, 244));
        button->SetColor(widgets::FlatButton::BackHover, QColor(214, 228, 248));
        button->SetColor(widgets::FlatButton::BackFocus, QColor(250, 236, 196));
        button->SetHoverSound(true, QStringLiteral("IDR_WAVE_HOVER"), player_);
    }
    startButton_->SetTooltipText(QStringLiteral("启动网络服务，等待装置连接"));
    stopButton_->SetTooltipText(QStringLiteral("停止或重新启动网络服务"));
}

QStringList ReadAddressFile(const support::Profile& ini, std::array<std::uint8_t, 4>& ip,
                            std::uint8_t& station) {
    QStringList notes;
    auto read = [&](const QByteArray& key) -> std::uint8_t {
        const std::uint32_t v = ini.ReadInt(kSection, key, 0);
        if (v <= 255)
            return static_cast<std::uint8_t>(v);
        notes << QStringLiteral("%1=%2 不在 0～255 之内，已改用 0")
                     .arg(QString::fromLatin1(key),
                          support::FromGbk(ini.Value(kSection, key).value_or(QByteArray())));
        return 0;
    };
    for (std::size_t i = 0; i < 4; ++i)
        ip[i] = read(kIpKeys[i]);
    station = read(kRtuKey);
    return notes;
}

void MainDialog::ReadIni() {
    const support::Profile ini = support::Profile::Load(IniPath());
    SharedState& shared = core_.Shared();
    const QStringList notes = ReadAddressFile(ini, shared.DeviceIp, shared.DeviceAddress);
    if (!notes.isEmpty()) {
        // Shown once the dialog is up, over it.
        const QString text = QStringLiteral("配置文件 网口面板.ini 中的装置地址有误：\r\n") +
                             notes.join(QStringLiteral("\r\n")) +
                             QStringLiteral("\r\n请检查设备地址和 RTU 后再启动。");
        QMetaObject::invokeMethod(
            this, [this, text] { Inform(text, QStringLiteral("提示"), MessageIcon::Information); },
            Qt::QueuedConnection);
    }
    address_->SetOctets(shared.DeviceIp);
    rtu_->setText(QString::number(shared.DeviceAddress));
    connect(rtu_, &QLineEdit::textChanged, this, &MainDialog::OnRtuChanged);
}

QString MainDialog::IniPath() {
    return support::AppPath(QStringLiteral("配置文件/网口面板.ini"));
}

void MainDialog::WriteIni() const {
    // The folder is AppDir's: a file dialog that moved the current folder must not move the
    // relay's address with it.
    const QString path = IniPath();
    const SharedState& shared = core_.Shared();
    for (std::size_t i = 0; i < 4; ++i)
        support::Profile::WriteString(path, kSection, kIpKeys[i],
                                      QByteArray::number(shared.DeviceIp[i]));
    support::Profile::WriteString(path, kSection, kRtuKey,
                                  QByteArray::number(shared.DeviceAddress));
}

void MainDialog::CreatePages() {
    SharedState& shared = core_.Shared();
    auto sound = [this](const QString& name) { PlaySound(name); };
    auto place = [this](lanpanel::Page p, LanPage* page) {
        page->hide();
        pages_[static_cast<std::size_t>(p)] = page;
    };
    // in the order the pages have always been made: measurement, signals, plates, settings,
    // operations, protection
    place(lanpanel::Page::Measurement, new MeasurementPage(shared, prompter_, this));
    place(lanpanel::Page::Signals, new SignalsPage(shared, sound, this));
    ProtocolEngine& engine = core_.Engine();
    place(lanpanel::Page::Plates, new PlatesPage(shared, engine, prompter_, this));
    place(lanpanel::Page::Settings, new SettingsPage(shared, engine, prompter_, this));
    place(lanpanel::Page::Operations, new OperationsPage(shared, engine, this));
    place(lanpanel::Page::Protection, new ProtectionPage(shared, this));
    resizeEvent(nullptr);
    NameControls();
    Page(lanpanel::Page::Measurement)->show();
}

void MainDialog::NameControls() {
    MeasurementPage* m = Measurement();
    for (int k = 1; k <= kStages; ++k)
        m->StageButton(k)->setAccessibleName(QStringLiteral("阶段 %1").arg(k));
    m->CurrentList()->setAccessibleName(QStringLiteral("参考电流"));
    m->VoltageList()->setAccessibleName(QStringLiteral("参考电压"));
    m->ErrorList()->setAccessibleName(QStringLiteral("选择误差"));
    m->List()->setAccessibleName(QStringLiteral("遥测值"));
    Signals()->List()->setAccessibleName(QStringLiteral("遥信值"));
    Protection()->List()->setAccessibleName(QStringLiteral("保护值"));
    // A picture says nothing to a screen reader: a button without a name of its own is
    // called by its caption, else by its tooltip.
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        if (!b->accessibleName().isEmpty())
            continue;
        b->setAccessibleName(b->text().isEmpty() ? b->toolTip() : b->text());
    }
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
    connect(&core_, &LanCore::TitleChanged, this, &QWidget::setWindowTitle);
    connect(&core_, &LanCore::PlaySound, this, &MainDialog::PlaySound);
    // A box must not open inside a socket read: it would run the event loop under the engine.
    connect(&core_, &LanCore::ShowMessage, this, &MainDialog::Inform, Qt::QueuedConnection);
}

void MainDialog::MarkFresh(lanpanel::Page p) {
    if (p == lanpanel::Page::Signals && Signals())
        Signals()->SetStale(false);
    else if (p == lanpanel::Page::Protection && Protection())
        Protection()->SetStale(false);
}

void MainDialog::QueueUpdate(lanpanel::Page p) {
    LanPage* page = Page(p);
    if (!page)
        return;
    MarkFresh(p); // the engine only asks for an update when the relay sent values
    // Every change of a signal is shown and sounded, also when another change follows at once.
    if (p == lanpanel::Page::Signals) {
        page->Update();
        return;
    }
    // Values are shown as they stand when the window gets to them: the frames of one read, or
    // of a burst, cost one pass over the cells, and a relay sending faster than anyone reads
    // is shown at most every kValueRefreshMs; a hidden page catches up when it is shown.
    updatePending_[static_cast<std::size_t>(p)] = true;
    if (updateTimer_->isActive())
        return;
    const qint64 since = lastFlush_.isValid() ? lastFlush_.elapsed() : kValueRefreshMs;
    updateTimer_->start(static_cast<int>(std::max<qint64>(0, kValueRefreshMs - since)));
}

void MainDialog::FlushUpdates() {
    lastFlush_.start();
    for (int p = 0; p < kPages; ++p) {
        LanPage* page = pages_[static_cast<std::size_t>(p)];
        if (updatePending_[static_cast<std::size_t>(p)] && page && page->isVisible()) {
            updatePending_[static_cast<std::size_t>(p)] = false;
            page->Update();
        }
    }
}

void MainDialog::Inform(const QString& text, const QString& title, MessageIcon icon) {
    prompter_.Inform(this, text, title, icon);
}

void MainDialog::PostReload(lanpanel::Page p) {
    QMetaObject::invokeMethod(
        this,
        [this, p] {
            if (LanPage* page = Page(p))
                page->Reload();
        },
        Qt::QueuedConnection);
}

void MainDialog::StartService() {
    core_.Shared().DeviceIp = address_->Octets();
    if (core_.Listening()) {
        if (monitor_) {
            monitor_->show();
            monitor_->raise();
            monitor_->activateWindow();
        }
        return;
    }
    // A start that failed leaves the button as it is, so that pressing it tries again; the
    // title and a message have said why.
    const bool listening = core_.StartService();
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
    if (!core_.Server()) {
        Inform(QStringLiteral("还没有设备连接上应用程序，无须停止!"), kFailTitle,
               MessageIcon::Information);
        return;
    }
    if (stopOffered_) {
        if (!prompter_.AskOkCancel(this, QStringLiteral("该操作将退出现有连接，是否继续？  "),
                                   kFailTitle))
            return;
        core_.StopService();
        OnDeviceLost();
        stopOffered_ = false;
        stopButton_->setText(kRestart);
        stopButton_->SetIcon(LanIcon(QStringLiteral("service_restart.svg")));
        setWindowTitle(kTitleStopped);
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

void MainDialog::ShowPage(int b) {
    if (b < 0 || b >= kPages)
        return;
    for (LanPage* page : pages_)
        page->hide();
    pages_[static_cast<std::size_t>(b)]->show();
    FlushUpdates();
    core_.Shared().CurrentPage = kPageButtons[static_cast<std::size_t>(b)].currentPage;
}

void MainDialog::OnRtuChanged(const QString& text) {
    core_.Shared().DeviceAddress =
        static_cast<std::uint8_t>(support::Profile::ParseInt(text.toLatin1(), 0));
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

void MainDialog::EnableDevicePages(bool enable) {
    for (int b = 0; b < kPages; ++b)
        if (kPageButtons[static_cast<std::size_t>(b)].needsDevice)
            pageButtons_[static_cast<std::size_t>(b)]->setEnabled(enable);
}

void MainDialog::OnDeviceLost() {
    core_.ForgetDevice();
    // A loss reported just before 停止服务 arrives after it; the button must keep offering
    // 重启服务 then.
    if (core_.Server() && !core_.Server()->Refusing()) {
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

void MainDialog::closeEvent(QCloseEvent* event) {
    // Every recorded value reaches its file before the program ends.
    liveView_->StopRecording();
    WriteIni();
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
