// The page side of the main dialog: the column of page buttons, the six pages in the page area,
// which of them is shown (and so what the engine polls), and how the engine's reloads and
// updates reach them.

#include "common/widgets/desktop_open.h"
#include "common/widgets/flat_button.h"
#include "control_pages.h"
#include "lan_resources.h"
#include "main_dialog.h"
#include "measurement_page.h"
#include "report_list.h"
#include "settings_page.h"
#include "value_pages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>
#include <QVBoxLayout>

namespace lanpanel::ui {

namespace {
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
} // namespace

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

void MainDialog::BuildPageButtons() {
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
    column->addSpacing(8);
    for (QPushButton* b : widgets::HelpButtons(left_, true))
        column->addWidget(b);
    column->addStretch(1);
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

void MainDialog::PostReload(lanpanel::Page p) {
    QMetaObject::invokeMethod(
        this,
        [this, p] {
            if (LanPage* page = Page(p))
                page->Reload();
        },
        Qt::QueuedConnection);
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

void MainDialog::EnableDevicePages(bool enable) {
    for (int b = 0; b < kPages; ++b)
        if (kPageButtons[static_cast<std::size_t>(b)].needsDevice)
            pageButtons_[static_cast<std::size_t>(b)]->setEnabled(enable);
}

} // namespace lanpanel::ui
