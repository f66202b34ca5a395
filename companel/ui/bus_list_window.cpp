/*
 * Shows the relays of a shared line in a tool window, where the engineer ticks which are polled,
 * adds or removes addresses, scans the line and picks the selected relay. list_ holds the entries
 * in address order, and the rows are built from it. A change to it goes through ApplyPolled (which
 * hands the polled addresses to the core), then RebuildRows and Save. A timer drives Refresh,
 * which pulls scan progress and the core's BusRelays into the link, alarm and last-answer cells.
 * It runs while the window is shown or a scan runs. filling_ keeps the table's own signals from
 * acting while rows are written.
 */
#include "companel/ui/bus_list_window.h"

#include "common/widgets/window_frame.h"
#include "companel/polling/decoders.h"
#include "companel/ui/window_style.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace companel {

namespace {

// Dark red on light red, black on the window's white: both well above 4.5:1.
const QColor kAlarmText(140, 0, 0);
const QColor kAlarmBack(255, 220, 220);

// Enabled and selectable only: a read-only cell with no check box.
QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Turns the poll clock's time point into a wall time by subtracting how long ago it was from the
// current date and time: an answer 90 s old at 10:00:00 shows 09:58:30. Empty when the relay never
// answered.
QString AnswerTime(const std::optional<PollSchedule::Clock::time_point>& last) {
    if (!last)
        return QString();
    const auto ago =
        std::chrono::duration_cast<std::chrono::milliseconds>(PollSchedule::Clock::now() - *last);
    return QDateTime::currentDateTime().addMSecs(-ago.count()).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

// Unknown, and any value not named here, reach the final return.
QString LinkText(RelayLink link) {
    switch (link) {
    case RelayLink::Ok:
        return QStringLiteral("正常");
    case RelayLink::Missed:
        return QStringLiteral("漏答");
    case RelayLink::Down:
        return QStringLiteral("中断");
    case RelayLink::Unknown:
        break;
    }
    return QStringLiteral("未询问");
}

// Three cases: empty when the inputs are not known, the none text when read with nothing closed,
// otherwise accidents before trips. Accident {A} and trips {B, C} give "事故：A；跳闸：B、C".
QString AlarmText(const RelayAlarms& alarms) {
    if (!alarms.read)
        return QString();
    QStringList parts;
    if (!alarms.accident.isEmpty())
        parts << QStringLiteral("事故：") + alarms.accident.join(QStringLiteral("、"));
    if (!alarms.trip.isEmpty())
        parts << QStringLiteral("跳闸：") + alarms.trip.join(QStringLiteral("、"));
    return parts.isEmpty() ? QStringLiteral("无") : parts.join(QStringLiteral("；"));
}

BusListWindow::BusListWindow(CompanelCore& core, QWidget* owner, BusListOptions options)
    : QWidget(owner, Qt::Tool), core_(core), options_(std::move(options)) {
    setWindowTitle(QStringLiteral("总线装置"));
    setAccessibleName(QStringLiteral("总线装置"));

    current_ = new QLabel(this);
    current_->setAccessibleName(QStringLiteral("当前装置"));

    table_ = new QTableWidget(0, kColumns, this);
    table_->setAccessibleName(QStringLiteral("总线装置列表"));
    // The labels go by position, so their order must follow the column indices used by RebuildRows
    // and Refresh.
    table_->setHorizontalHeaderLabels({QStringLiteral("轮询"), QStringLiteral("地址"),
                                       QStringLiteral("型号"), QStringLiteral("版本"),
                                       QStringLiteral("链路"), QStringLiteral("事故/跳闸"),
                                       QStringLiteral("最近应答")});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(kAlarms, QHeaderView::Stretch);
    table_->setWordWrap(false);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &BusListWindow::RowChosen);
    // setCheckState in RebuildRows also emits itemChanged; filling_ drops those. The address comes
    // from the tick's UserRole.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != kPolled)
            return;
        const auto address = static_cast<std::uint8_t>(item->data(Qt::UserRole).toInt());
        SetPolled(address, item->checkState() == Qt::Checked);
    });

    scanButton_ = new QPushButton(QStringLiteral("扫描总线"), this);
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    cancelButton_->setEnabled(false);
    progress_ = new QProgressBar(this);
    progress_->setAccessibleName(QStringLiteral("扫描进度"));
    // Range 0..1 at 0 with an empty format leaves the bar blank until Scan sets the real range.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    // No numbers until a scan gives them.
    progress_->setFormat(QString());
    addressBox_ = new QSpinBox(this);
    addressBox_->setRange(kFirstBusAddress, kLastBusAddress);
    addressBox_->setAccessibleName(QStringLiteral("要添加的地址"));
    addButton_ = new QPushButton(QStringLiteral("添加地址"), this);
    removeButton_ = new QPushButton(QStringLiteral("移除"), this);
    removeButton_->setToolTip(QStringLiteral("从列表中移除选中的装置（当前装置除外）"));
    for (QPushButton* b : {scanButton_, cancelButton_, addButton_, removeButton_})
        b->setAutoDefault(false);
    connect(scanButton_, &QPushButton::clicked, this, &BusListWindow::Scan);
    connect(cancelButton_, &QPushButton::clicked, this, &BusListWindow::CancelScan);
    connect(addButton_, &QPushButton::clicked, this, [this] { AddAddress(addressBox_->value()); });
    connect(removeButton_, &QPushButton::clicked, this, &BusListWindow::RemoveChosen);

    auto* scanRow = new QHBoxLayout;
    scanRow->addWidget(scanButton_);
    scanRow->addWidget(progress_, 1);
    scanRow->addWidget(cancelButton_);
    auto* addRow = new QHBoxLayout;
    auto* addLabel = new QLabel(QStringLiteral("地址："), this);
    addLabel->setBuddy(addressBox_);
    addRow->addWidget(addLabel);
    addRow->addWidget(addressBox_);
    addRow->addWidget(addButton_);
    addRow->addStretch(1);
    addRow->addWidget(removeButton_);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->addWidget(current_);
    root->addWidget(table_, 1);
    root->addLayout(scanRow);
    root->addLayout(addRow);
    resize(600, 340);

    // Not started here: showEvent or Scan starts it.
    timer_ = new QTimer(this);
    timer_->setInterval(options_.refreshMs);
    connect(timer_, &QTimer::timeout, this, &BusListWindow::Refresh);
    // Marks the current relay polled and posts the first rebuild.
    ShowSelected(core_.Address());
}

BusListWindow::~BusListWindow() {
    // A scan still running ends with the window; the core keeps nothing of it.
    if (scan_)
        scan_->Cancel();
}

void BusListWindow::Say(const QString& text) {
    if (Tell)
        Tell(text);
}

// Returns a pointer into list_.relays, or null when the address is not listed.
BusListEntry* BusListWindow::Entry(std::uint8_t address) {
    for (BusListEntry& e : list_.relays)
        if (e.address == address)
            return &e;
    return nullptr;
}

// Matches the address cell's UserRole, not its text, because the selected row's text carries a
// suffix. Gives -1 when no row holds the address.
int BusListWindow::RowOf(std::uint8_t address) const {
    for (int r = 0; r < table_->rowCount(); ++r)
        if (table_->item(r, kAddress) &&
            table_->item(r, kAddress)->data(Qt::UserRole).toInt() == address)
            return r;
    return -1;
}

// Restore does not Save: the list came from storage.
void BusListWindow::Restore(const BusList& list) {
    list_ = list;
    ApplyPolled();
    RebuildRows();
}

// A duplicate address is ignored. The sort keeps list_ in address order, so the rows are in
// address order too.
void BusListWindow::AddEntry(const BusListEntry& entry) {
    if (Entry(entry.address))
        return;
    list_.relays.push_back(entry);
    std::sort(list_.relays.begin(), list_.relays.end(),
              [](const BusListEntry& a, const BusListEntry& b) { return a.address < b.address; });
}

bool BusListWindow::AddAddress(int address) {
    if (address < kFirstBusAddress || address > kLastBusAddress)
        return false;
    const auto a = static_cast<std::uint8_t>(address);
    // An address already listed only selects its row. That selection reaches RowChosen, so with
    // SelectRelay set the relay becomes the selected one.
    if (Entry(a)) {
        table_->selectRow(RowOf(a));
        return false;
    }
    BusListEntry e;
    e.address = a;
    e.polled = true;
    AddEntry(e);
    ApplyPolled();
    RebuildRows();
    Save();
    return true;
}

void BusListWindow::RemoveChosen() {
    const QList<QTableWidgetItem*> chosen = table_->selectedItems();
    if (chosen.isEmpty())
        return;
    // Single selection: the first selected item's row is the whole choice.
    const auto address = static_cast<std::uint8_t>(
        table_->item(chosen.first()->row(), kAddress)->data(Qt::UserRole).toInt());
    // The relay the main window shows stays: another must be chosen first.
    if (address == core_.Address()) {
        Say(QStringLiteral("%1 是当前装置，不能移除。").arg(RelayNameOf(address)));
        return;
    }
    // Removes every entry with that address.
    list_.relays.erase(
        std::remove_if(list_.relays.begin(), list_.relays.end(),
                       [address](const BusListEntry& e) { return e.address == address; }),
        list_.relays.end());
    ApplyPolled();
    RebuildRows();
    Save();
}

void BusListWindow::SetPolled(std::uint8_t address, bool polled) {
    BusListEntry* e = Entry(address);
    // Nothing happens for an unlisted address or a tick that did not change.
    if (!e || e->polled == polled)
        return;
    // The relay shown is polled whatever the tick says: the tick stays.
    if (!polled && address == core_.Address()) {
        // The entry keeps polled = true; the rebuild is posted, not done now, because this runs
        // inside the table's itemChanged.
        RebuildLater();
        return;
    }
    e->polled = polled;
    ApplyPolled();
    Save();
    Refresh();
}

void BusListWindow::ApplyPolled() {
    std::vector<std::uint8_t> polled;
    for (const BusListEntry& e : list_.relays)
        if (e.polled)
            polled.push_back(e.address);
    // Only a bus of more than the selected relay is polled in turn; the selected one alone is
    // the single relay's polling of old.
    const std::uint8_t selected = core_.Address();
    const bool others = std::any_of(polled.begin(), polled.end(),
                                    [selected](std::uint8_t a) { return a != selected; });
    core_.SetPolledAddresses(others ? polled : std::vector<std::uint8_t>());
}

void BusListWindow::Save() {
    // The selected address is stored only when it is listed, else 0.
    list_.selected = Entry(core_.Address()) ? core_.Address() : 0;
    const QString path = options_.Path();
    // A failed write is only reported; list_ keeps the change in memory.
    if (!WriteBusList(list_, path))
        Say(QStringLiteral("总线装置列表无法保存：%1").arg(path));
}

void BusListWindow::ShowSelected(std::uint8_t address) {
    current_->setText(QStringLiteral("当前装置：%1").arg(RelayNameOf(address)));
    // The selected relay is polled whatever its tick said: the tick shows it.
    BusListEntry* listed = Entry(address);
    if (listed)
        listed->polled = true;
    ApplyPolled();
    // Often reached from the table's own signals (a row chosen): the rows are made anew once
    // the table is done with them.
    RebuildLater();
    if (listed)
        Save();
}

void BusListWindow::RebuildLater() {
    // Several requests before the queued call runs collapse into one rebuild.
    if (rebuildPosted_)
        return;
    rebuildPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildPosted_ = false;
            RebuildRows();
        },
        Qt::QueuedConnection);
}

void BusListWindow::RebuildRows() {
    // Held across the whole rebuild, so the itemChanged handler and RowChosen ignore what setItem
    // and selectRow emit.
    filling_ = true;
    const std::uint8_t selected = core_.Address();
    table_->setRowCount(static_cast<int>(list_.relays.size()));
    int selectedRow = -1;
    for (int r = 0; r < static_cast<int>(list_.relays.size()); ++r) {
        const BusListEntry& e = list_.relays[static_cast<std::size_t>(r)];
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        tick->setCheckState(e.polled ? Qt::Checked : Qt::Unchecked);
        tick->setData(Qt::UserRole, e.address);
        tick->setData(Qt::AccessibleTextRole, QStringLiteral("轮询地址 %1").arg(e.address));
        table_->setItem(r, kPolled, tick);
        auto* address = Cell(QString::number(e.address));
        address->setData(Qt::UserRole, e.address);
        table_->setItem(r, kAddress, address);
        table_->setItem(r, kModel, Cell(e.model));
        // Version 0 means not known and shows an empty cell.
        table_->setItem(r, kVersion, Cell(e.version ? VersionText(e.version) : QString()));
        // The link, alarm and last-answer cells start blank or unknown; Refresh fills them at the
        // end.
        table_->setItem(r, kLink, Cell(LinkText(RelayLink::Unknown)));
        table_->setItem(r, kAlarms, Cell(QString()));
        table_->setItem(r, kLastAnswer, Cell(QString()));
        QFont font = table_->font();
        font.setBold(e.address == selected);
        for (int c = 0; c < kColumns; ++c)
            table_->item(r, c)->setFont(font);
        if (e.address == selected) {
            selectedRow = r;
            // Only the text gets the suffix; UserRole keeps the bare address for RowOf and
            // RowChosen.
            address->setText(QStringLiteral("%1（当前）").arg(e.address));
        }
    }
    if (selectedRow >= 0)
        table_->selectRow(selectedRow);
    else
        table_->clearSelection();
    filling_ = false;
    Refresh();
}

void BusListWindow::RowChosen() {
    if (filling_)
        return;
    const QList<QTableWidgetItem*> chosen = table_->selectedItems();
    if (chosen.isEmpty())
        return;
    const int address = table_->item(chosen.first()->row(), kAddress)->data(Qt::UserRole).toInt();
    // Choosing the current relay's row, or having no SelectRelay, does nothing.
    if (address == core_.Address() || !SelectRelay)
        return;
    SelectRelay(static_cast<std::uint8_t>(address));
}

void BusListWindow::Scan() {
    // A scan already running ignores a second request.
    if (scan_)
        return;
    scan_ = core_.ScanBus(nullptr, options_.scanFirst, options_.scanLast);
    // ScanBus gives no scan when one cannot start; the bar and buttons stay as they were.
    if (!scan_) {
        Say(QStringLiteral("现在不能扫描总线（串口不可用或另一次扫描尚未结束）。"));
        return;
    }
    scanButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    // Inclusive bounds: scanning 1..247 gives a maximum of 247.
    progress_->setRange(0, options_.scanLast - options_.scanFirst + 1);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("%v/%m"));
    timer_->start();
}

void BusListWindow::CancelScan() {
    if (scan_)
        scan_->Cancel();
}

void BusListWindow::FinishScan() {
    const ScanProgress p = scan_->Progress();
    // Progress is read before the reset. The reset comes before ListFound, so the Refresh that
    // RebuildRows calls skips the scan part and does not finish the scan twice.
    scan_.reset();
    scanButton_->setEnabled(true);
    cancelButton_->setEnabled(false);
    ListFound(p);
    // Hidden, the window stops the timer here that hideEvent left running for the scan.
    if (!isVisible())
        timer_->stop();
}

void BusListWindow::ListFound(const ScanProgress& p) {
    // Relays found are listed and polled; those already listed keep their tick.
    const std::size_t before = list_.relays.size();
    for (const FoundRelay& f : p.found) {
        // A relay already listed gets the model and version found but keeps its tick.
        if (BusListEntry* e = Entry(f.address)) {
            e->model = f.model;
            e->version = f.version;
            continue;
        }
        BusListEntry e;
        e.address = f.address;
        e.polled = true;
        e.model = f.model;
        e.version = f.version;
        AddEntry(e);
    }
    // While the scan runs only new relays change the rows.
    if (!p.finished && list_.relays.size() == before)
        return;
    ApplyPolled();
    RebuildRows();
    Save();
}

void BusListWindow::Refresh() {
    if (scan_) {
        const ScanProgress p = scan_->Progress();
        progress_->setValue(p.probed);
        if (p.finished)
            FinishScan();
        else
            ListFound(p);
    }
    filling_ = true;
    for (const CompanelCore::BusRelay& relay : core_.BusRelays()) {
        const int r = RowOf(relay.address);
        if (r < 0)
            continue;
        // The version from polling fills only an entry that had none; the model is then set to
        // RelayModel as well.
        if (BusListEntry* e = Entry(relay.address); e && relay.version && !e->version) {
            e->version = *relay.version;
            e->model = RelayModel();
            table_->item(r, kModel)->setText(e->model);
            table_->item(r, kVersion)->setText(VersionText(e->version));
        }
        table_->item(r, kLink)->setText(LinkText(relay.link));
        QTableWidgetItem* alarms = table_->item(r, kAlarms);
        // What a silent relay last said is no all-clear: it says so.
        QString alarmText = AlarmText(relay.alarms);
        // A relay whose link is down keeps its last known alarms, marked as from before the break.
        if (relay.link == RelayLink::Down && !alarmText.isEmpty())
            alarmText = QStringLiteral("中断前：") + alarmText;
        alarms->setText(alarmText);
        alarms->setToolTip(alarmText);
        // The colours follow the lists, not the link, so alarms from before a break stay
        // highlighted.
        const bool raised = !relay.alarms.accident.isEmpty() || !relay.alarms.trip.isEmpty();
        alarms->setForeground(raised ? QBrush(kAlarmText) : QBrush());
        alarms->setBackground(raised ? QBrush(kAlarmBack) : QBrush());
        table_->item(r, kLastAnswer)->setText(AnswerTime(relay.lastAnswer));
    }
    filling_ = false;
}

void BusListWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
    timer_->start();
}

void BusListWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A scan still running keeps the timer, which lists what it found when it ends.
    if (!scan_)
        timer_->stop();
}

void BusListWindow::PlaceBeside(const QWidget* owner) {
    // Uses the owner's screen when it has one, else the window's own, and gives up with neither.
    const QScreen* where = owner && owner->screen() ? owner->screen() : screen();
    if (!where)
        return;
    const QRect free = where->availableGeometry();
    // Placed just after it is first shown, the window is not framed yet: its position is then
    // its client area's, and the title bar the window manager adds goes above it.
    const bool framed = frameGeometry() != geometry();
    const QMargins frame = widgets::FrameOf(*this);
    // The size includes the frame and is bounded to the free area, so the window fits on the
    // screen.
    const QSize size = geometry().size().grownBy(frame).boundedTo(free.size());
    int left = free.right() + 1 - size.width();
    int top = free.top();
    if (owner) {
        const QRect main = owner->frameGeometry();
        // Beside the main window where it leaves room, else over its right part.
        left = std::min(main.right() + 1, left);
        top = main.top();
    }
    // Keeps the bottom on screen; max keeps the upper bound from falling below free.top().
    top = std::clamp(top, free.top(), std::max(free.top(), free.bottom() + 1 - size.height()));
    const QPoint corner(std::max(free.left(), left), top);
    // On an unframed window move sets the client position, so the frame's left and top are added
    // for the frame's corner to land at corner.
    move(framed ? corner : corner + QPoint(frame.left(), frame.top()));
}

} // namespace companel
