// The page side of the main dialog: the column of page buttons, the six pages in the page area,
// which of them is shown (and so what the engine polls), and how the engine's reloads and
// updates reach them.

#include "common/support/gbk.h"
#include "common/widgets/desktop_open.h"
#include "common/widgets/flat_button.h"
#include "control_pages.h"
#include "lan_resources.h"
#include "main_dialog.h"
#include "measurement_page.h"
#include "prompter.h"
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

void MainDialog::CreatePages(RelayView& view) {
    RelayCore& relay = *view.relay;
    SharedState& shared = relay.Shared();
    // A relay not shown marks its row and sounds once from the station list instead.
    auto sound = [this, &view](const QString& name) {
        if (&view == shown_)
            PlaySound(name);
    };
    auto place = [&view](lanpanel::Page p, LanPage* page) {
        page->hide();
        view.pages[static_cast<std::size_t>(p)] = page;
    };
    QWidget* host = this;
    // in the order the pages have always been made: measurement, signals, plates, settings,
    // operations, protection
    place(lanpanel::Page::Measurement, new MeasurementPage(shared, prompter_, host));
    place(lanpanel::Page::Signals, new SignalsPage(shared, sound, host));
    ProtocolEngine& engine = relay.Engine();
    auto* plates = new PlatesPage(shared, engine, prompter_, host);
    place(lanpanel::Page::Plates, plates);
    place(lanpanel::Page::Settings, new SettingsPage(shared, engine, prompter_, host));
    auto* operations = new OperationsPage(shared, engine, host);
    place(lanpanel::Page::Operations, operations);
    place(lanpanel::Page::Protection, new ProtectionPage(shared, host));
    // In a station of several relays a question before a write names the relay it goes to,
    // and operations, sent at once for a lone relay, are asked first.
    auto naming = [this, &relay] {
        if (core_.RelayCount() < 2)
            return QString();
        // The model as the 设备型号 box names it, else as the relay reports it.
        QString model;
        if (const DeviceTemplate* tpl = relay.Shared().SelectedTemplate())
            model = support::FieldText(tpl->FileName, kTextField).remove(QStringLiteral(".xml"));
        if (model.isEmpty())
            model = relay.ModelText();
        if (model.isEmpty())
            model = QStringLiteral("未识别");
        return QStringLiteral("装置 %1（IP %2，站地址 %3）")
            .arg(model, relay.AddressText())
            .arg(relay.Entry().station);
    };
    plates->SetRelayNaming(naming);
    operations->SetConfirm([this, naming, operations](const QString& what) {
        const QString name = naming();
        if (name.isEmpty())
            return true;
        return prompter_.ConfirmWrite(
            operations,
            QStringLiteral("向%1发送：%2？\n\n按“确定”发送，按“取消”不发送。").arg(name, what),
            QStringLiteral("操作确认"));
    });
    // The pages name the relay from the same source: the check's owner, the download question.
    const IdentityFn identity = [&relay] {
        const ProtocolEngine& e = relay.Engine();
        RelayIdentity id = IdentifiedRelay(e.ModelText(), e.VersionText(), e.SeriesNumber());
        if (const DeviceTemplate* tpl = relay.Shared().SelectedTemplate())
            id.shownModel =
                support::FieldText(tpl->FileName, kTextField).remove(QStringLiteral(".xml"));
        id.ip = relay.ConnectedAddressText();
        id.station = relay.Shared().DeviceAddress;
        return id;
    };
    static_cast<MeasurementPage*>(view.pages[static_cast<std::size_t>(lanpanel::Page::Measurement)])
        ->SetIdentitySource(identity);
    static_cast<SettingsPage*>(view.pages[static_cast<std::size_t>(lanpanel::Page::Settings)])
        ->SetIdentitySource(identity);
    resizeEvent(nullptr);
    NameControls(view);
    view.pages[static_cast<std::size_t>(lanpanel::Page::Measurement)]->show();
}

void MainDialog::NameControls(RelayView& view) {
    auto* m = static_cast<MeasurementPage*>(
        view.pages[static_cast<std::size_t>(lanpanel::Page::Measurement)]);
    for (int k = 1; k <= kStages; ++k)
        m->StageButton(k)->setAccessibleName(QStringLiteral("阶段 %1").arg(k));
    m->CurrentList()->setAccessibleName(QStringLiteral("参考电流"));
    m->VoltageList()->setAccessibleName(QStringLiteral("参考电压"));
    m->ErrorList()->setAccessibleName(QStringLiteral("选择误差"));
    m->List()->setAccessibleName(QStringLiteral("遥测值"));
    static_cast<SignalsPage*>(view.pages[static_cast<std::size_t>(lanpanel::Page::Signals)])
        ->List()
        ->setAccessibleName(QStringLiteral("遥信值"));
    static_cast<ProtectionPage*>(view.pages[static_cast<std::size_t>(lanpanel::Page::Protection)])
        ->List()
        ->setAccessibleName(QStringLiteral("保护值"));
    // A picture says nothing to a screen reader: a button without a name of its own is
    // called by its caption, else by its tooltip.
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        if (!b->accessibleName().isEmpty())
            continue;
        b->setAccessibleName(b->text().isEmpty() ? b->toolTip() : b->text());
    }
}

void MainDialog::MarkFresh(RelayView& view, lanpanel::Page p) {
    LanPage* page = view.pages[static_cast<std::size_t>(p)];
    if (!page)
        return;
    if (p == lanpanel::Page::Signals)
        static_cast<SignalsPage*>(page)->SetStale(false);
    else if (p == lanpanel::Page::Protection)
        static_cast<ProtectionPage*>(page)->SetStale(false);
}

void MainDialog::QueueUpdate(RelayView& view, lanpanel::Page p) {
    LanPage* page = view.pages[static_cast<std::size_t>(p)];
    if (!page)
        return;
    MarkFresh(view, p); // the engine only asks for an update when the relay sent values
    // Every change of a signal is shown and sounded, also when another change follows at once.
    if (p == lanpanel::Page::Signals) {
        page->Update();
        return;
    }
    // Values are shown as they stand when the window gets to them: the frames of one read, or
    // of a burst, cost one pass over the cells, and a relay sending faster than anyone reads
    // is shown at most every kValueRefreshMs; a hidden page catches up when it is shown.
    view.updatePending[static_cast<std::size_t>(p)] = true;
    if (updateTimer_->isActive())
        return;
    const qint64 since = lastFlush_.isValid() ? lastFlush_.elapsed() : kValueRefreshMs;
    updateTimer_->start(static_cast<int>(std::max<qint64>(0, kValueRefreshMs - since)));
}

void MainDialog::FlushUpdates() {
    lastFlush_.start();
    // Only the shown relay's shown page is painted; the others catch up when shown.
    RelayView& view = *shown_;
    for (int p = 0; p < kPages; ++p) {
        LanPage* page = view.pages[static_cast<std::size_t>(p)];
        if (view.updatePending[static_cast<std::size_t>(p)] && page && page->isVisible()) {
            view.updatePending[static_cast<std::size_t>(p)] = false;
            page->Update();
        }
    }
}

void MainDialog::PostReload(lanpanel::Page p) {
    PostReload(*shown_, p);
}

void MainDialog::PostReload(RelayView& view, lanpanel::Page p) {
    QMetaObject::invokeMethod(
        view.context,
        [&view, p] {
            if (LanPage* page = view.pages[static_cast<std::size_t>(p)])
                page->Reload();
        },
        Qt::QueuedConnection);
}

void MainDialog::ShowPage(int b) {
    if (b < 0 || b >= kPages || !shown_->pages[0])
        return;
    for (LanPage* page : shown_->pages)
        page->hide();
    shown_->pages[static_cast<std::size_t>(b)]->show();
    shown_->shownPage = b;
    FlushUpdates();
    ShownRelay().Shared().CurrentPage = kPageButtons[static_cast<std::size_t>(b)].currentPage;
    if (b == static_cast<int>(lanpanel::Page::Signals))
        ShownRelay().MarkSeen();
}

void MainDialog::EnableDevicePages(bool enable) {
    for (int b = 0; b < kPages; ++b)
        if (kPageButtons[static_cast<std::size_t>(b)].needsDevice)
            pageButtons_[static_cast<std::size_t>(b)]->setEnabled(enable);
}

bool MainDialog::NeedsDevice(int page) {
    return page >= 0 && page < kPages && kPageButtons[static_cast<std::size_t>(page)].needsDevice;
}

} // namespace lanpanel::ui
