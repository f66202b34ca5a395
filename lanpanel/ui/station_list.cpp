/*
 * Shows the station's relays in a table where the user edits their addresses, adds relays and
 * removes them. StationModel reads every cell on demand from LanCore's RelayCore objects. It
 * resets when a relay is added or removed, and it gathers row changes into one dataChanged per
 * turn of the event loop. Edits of the IP and 站地址 columns go through setData, which checks them,
 * passes them to LanCore::SetEntry and reports refusals through the Refused signal. StationPanel
 * keeps the table's selection and its 显示 label on LanCore's shown relay, emits RowChosen when the
 * user picks a row and shows every refusal through Prompter.
 */
#include "station_list.h"

#include "prompter.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace lanpanel::ui {

namespace {
// data and headerData index this array by column number, so its order has to follow StationColumn.
const char* const kHeaders[] = {"IP", "站地址", "型号", "版本", "状态", "最近总召", "变位"};
constexpr int kColumns = static_cast<int>(StationColumn::Count);
} // namespace

std::optional<std::array<std::uint8_t, 4>> ParseIp(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<std::uint8_t, 4> ip{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok);
        if (!ok || v > 255 || parts[i].size() > 3)
            return std::nullopt;
        ip[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    return ip;
}

// Waiting, and any value the switch does not list, falls through to 等待连接.
QString StateText(RelayState state) {
    switch (state) {
    case RelayState::Connected:
        return QStringLiteral("已连接");
    case RelayState::Lost:
        return QStringLiteral("已断开");
    case RelayState::Waiting:
        break;
    }
    return QStringLiteral("等待连接");
}

StationModel::StationModel(LanCore& core, QObject* parent)
    : QAbstractTableModel(parent), core_(core) {
    // Rows come and go as whole rows; their indices above the change shift, so the view
    // starts over rather than keeping selections on the wrong relay.
    connect(&core_, &LanCore::RelayAdded, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&core_, &LanCore::RelayRemoved, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&core_, &LanCore::RowChanged, this, &StationModel::RowChanged);
}

int StationModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows, so child indices report none.
    return parent.isValid() ? 0 : core_.RelayCount();
}

int StationModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QColor StationModel::StateColour(RelayState state) {
    switch (state) {
    case RelayState::Connected:
        return QColor(0x1b, 0x5e, 0x20); // dark green
    case RelayState::Lost:
        return QColor(0xa0, 0x10, 0x10); // dark red
    case RelayState::Waiting:
        break;
    }
    return QColor(0x44, 0x44, 0x44);
}

QColor StationModel::UnseenBackground() {
    return QColor(0xff, 0xe8, 0x9c);
}

QVariant StationModel::data(const QModelIndex& index, int role) const {
    // Rows at or past RelayCount give an empty value, so a view still holding an index from before
    // a removal gets no data for it.
    if (!index.isValid() || index.row() >= core_.RelayCount())
        return {};
    RelayCore& relay = core_.Relay(index.row());
    const auto column = static_cast<StationColumn>(index.column());
    // The count of unseen changes sets the 变位 text and, for every cell of the row, the highlighted
    // background and the bold font.
    const int unseen = relay.UnseenSignalChanges();
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole) {
        QString text;
        switch (column) {
        case StationColumn::Ip:
            text = relay.AddressText();
            break;
        case StationColumn::Station:
            text = QString::number(relay.Entry().station);
            break;
        case StationColumn::Model:
            text = relay.ModelText();
            break;
        case StationColumn::Version:
            text = relay.VersionText();
            break;
        case StationColumn::State:
            text = StateText(relay.State());
            break;
        case StationColumn::LastGi:
            text = relay.LastGi().isValid() ? relay.LastGi().toString(QStringLiteral("HH:mm:ss"))
                                            : QString();
            break;
        case StationColumn::Changes:
            // The mark stays until the engineer has looked at the relay.
            text = unseen > 0 ? QStringLiteral("● %1").arg(unseen) : QStringLiteral("0");
            break;
        case StationColumn::Count:
            break;
        }
        // The display and edit roles get the bare text; only the accessible role is prefixed with
        // the column's header.
        if (role != Qt::AccessibleTextRole)
            return text;
        // A screen reader reads a cell with what it is; an empty one says so.
        const QString header = QString::fromUtf8(kHeaders[index.column()]);
        if (column == StationColumn::Changes)
            return unseen > 0 ? QStringLiteral("变位：%1 次未查看").arg(unseen)
                              : QStringLiteral("变位：无");
        // For example, a relay never polled reads "最近总召：无" rather than an empty cell.
        return header + QStringLiteral("：") + (text.isEmpty() ? QStringLiteral("无") : text);
    }
    if (role == Qt::ForegroundRole && column == StationColumn::State)
        return StateColour(relay.State());
    if (role == Qt::BackgroundRole && unseen > 0)
        return UnseenBackground();
    if (role == Qt::FontRole && unseen > 0) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::ToolTipRole) {
        // The whole row in words: in a narrow list some columns are hidden.
        QString tip = QStringLiteral("%1  站地址 %2  %3 %4  %5")
                          .arg(relay.AddressText())
                          .arg(relay.Entry().station)
                          .arg(relay.ModelText(), relay.VersionText(), StateText(relay.State()));
        if (relay.LastGi().isValid())
            tip +=
                QStringLiteral("  最近总召 ") + relay.LastGi().toString(QStringLiteral("HH:mm:ss"));
        // Only the two editable columns add the editing hint, and it follows the same connected
        // rule that setData enforces.
        if (column == StationColumn::Ip || column == StationColumn::Station)
            tip += relay.State() == RelayState::Connected
                       ? QStringLiteral("\n已连接的装置不能修改地址")
                       : QStringLiteral("\n双击修改");
        return tip;
    }
    return {};
}

QVariant StationModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal && section >= 0 && section < kColumns)
        return QString::fromUtf8(kHeaders[section]);
    // The vertical header numbers rows from 1, the same numbering the duplicate-IP message uses.
    if (orientation == Qt::Vertical)
        return section + 1;
    return {};
}

Qt::ItemFlags StationModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const auto column = static_cast<StationColumn>(index.column());
    // Only the IP and 站地址 cells of a valid index can be edited; every other column stays
    // read-only.
    if (index.isValid() && (column == StationColumn::Ip || column == StationColumn::Station))
        f |= Qt::ItemIsEditable;
    return f;
}

bool StationModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.row() >= core_.RelayCount())
        return false;
    RelayCore& relay = core_.Relay(index.row());
    // The edit is made on a copy, and the relay's entry changes only if every check below passes
    // and core_.SetEntry accepts it.
    StationEntry entry = relay.Entry();
    const QString text = value.toString().trimmed();
    if (static_cast<StationColumn>(index.column()) == StationColumn::Ip) {
        const auto ip = ParseIp(text);
        if (!ip) {
            emit Refused(
                QStringLiteral("“%1”不是IP地址（应为四个0～255的数，以点分隔）。").arg(text));
            return false;
        }
        // Re-entering the current address returns false without a message, so committing unchanged
        // text stays silent.
        if (*ip == entry.ip)
            return false;
        // Another row already using this IP refuses the edit and names that row, counted from 1.
        for (int i = 0; i < core_.RelayCount(); ++i)
            if (i != index.row() && core_.Relay(i).Entry().ip == *ip) {
                emit Refused(QStringLiteral("IP %1 已在列表中（第%2行）。").arg(text).arg(i + 1));
                return false;
            }
        entry.ip = *ip;
    } else if (static_cast<StationColumn>(index.column()) == StationColumn::Station) {
        bool ok = false;
        const uint station = text.toUInt(&ok);
        // "300", "-1" or an empty cell are refused, since a station address has to fit in one
        // byte.
        if (!ok || station > 255) {
            emit Refused(QStringLiteral("站地址应为0～255的整数，“%1”不是。").arg(text));
            return false;
        }
        if (station == entry.station)
            return false;
        entry.station = static_cast<std::uint8_t>(station);
    } else {
        return false;
    }
    // The connected check comes after parsing, so malformed input is reported as malformed even on
    // a connected relay.
    if (relay.State() == RelayState::Connected) {
        emit Refused(QStringLiteral("装置 %1 已连接，不能修改它的地址；请等它断开后再改。")
                         .arg(relay.AddressText()));
        return false;
    }
    if (!core_.SetEntry(index.row(), entry)) {
        emit Refused(QStringLiteral("装置 %1 的地址未能修改。").arg(relay.AddressText()));
        return false;
    }
    // The edited row is refreshed through the same batched path as the core's own row changes.
    RowChanged(index.row());
    return true;
}

// A relay that floods sends thousands of frames a second, each changing its row; the table
// refits its columns on every update. Changes are gathered and the view hears of them once per
// turn of the event loop, so one busy relay cannot keep the window thread from the others.
void StationModel::RowChanged(int row) {
    if (row < 0 || row >= rowCount())
        return;
    // The pending range runs from the lowest to the highest changed row, and the rows between them
    // are refreshed too: changes to rows 2 and 5 give one dataChanged covering rows 2 to 5.
    dirtyFirst_ = dirtyFirst_ < 0 ? row : std::min(dirtyFirst_, row);
    dirtyLast_ = std::max(dirtyLast_, row);
    // At most one flush is queued at a time, and changes that arrive before it runs only widen the
    // range.
    if (flushQueued_)
        return;
    flushQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushQueued_ = false;
            const int first = dirtyFirst_;
            // The range is clamped because rows may have been removed between queueing and
            // flushing. If none are left, first exceeds last and nothing is emitted.
            const int last = std::min(dirtyLast_, rowCount() - 1);
            dirtyFirst_ = dirtyLast_ = -1;
            if (first >= 0 && first <= last)
                emit dataChanged(index(first, 0), index(last, kColumns - 1));
        },
        Qt::QueuedConnection);
}

// ---- the panel ----------------------------------------------------------------------------

StationPanel::StationPanel(LanCore& core, Prompter& prompter, QWidget* parent)
    : QWidget(parent), core_(core), prompter_(prompter), model_(new StationModel(core, this)),
      table_(new QTableView(this)), shown_(new QLabel(this)),
      add_(new QPushButton(QStringLiteral("添加"), this)),
      remove_(new QPushButton(QStringLiteral("删除"), this)) {
    setAccessibleName(QStringLiteral("站内装置"));
    table_->setModel(model_);
    table_->setAccessibleName(QStringLiteral("站内装置列表"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    // The selected row keeps a dark-on-light look, also when the table has no focus.
    table_->setStyleSheet(QStringLiteral(
        "QTableView { selection-background-color: #cfe0f6; selection-color: #000000; }"));
    shown_->setWordWrap(true);
    shown_->setAccessibleName(QStringLiteral("显示的装置"));
    shown_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    add_->setAutoDefault(false);
    remove_->setAutoDefault(false);
    add_->setToolTip(QStringLiteral("添加一台装置"));
    add_->setAccessibleName(QStringLiteral("添加装置"));
    remove_->setAccessibleName(QStringLiteral("删除装置"));
    remove_->setToolTip(QStringLiteral("删除选中的装置（已连接的不能删除）"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 0, 4, 4);
    column->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("站内装置"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(shown_);
    column->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Queued, so the message box opens only after setData has returned and the view has finished
    // its commit, not in the middle of it.
    connect(model_, &StationModel::Refused, this, &StationPanel::Refuse, Qt::QueuedConnection);
    connect(add_, &QPushButton::clicked, this, &StationPanel::AddRow);
    connect(remove_, &QPushButton::clicked, this, &StationPanel::RemoveSelected);
    // A click on the row already shown marks its changes seen too.
    connect(table_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { emit RowChosen(index.row()); });
    auto followSelection = [this] {
        const QModelIndexList rows = table_->selectionModel()->selectedRows();
        // RowChosen is emitted only when the selection moves away from the relay already shown, so
        // a Select() made for ShownChanged does not echo back.
        if (!rows.isEmpty() && rows.front().row() != core_.ShownIndex())
            emit RowChosen(rows.front().row());
    };
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            followSelection);
    // After a reset the shown relay is selected again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // A reset clears the selection, so the shown relay is selected again and its label
        // rewritten.
        Select(core_.ShownIndex());
        ShowShownRelay();
    });
    connect(&core_, &LanCore::ShownChanged, this, [this](int i) {
        Select(i);
        ShowShownRelay();
    });
    connect(&core_, &LanCore::RowChanged, this, [this](int i) {
        if (i == core_.ShownIndex())
            ShowShownRelay();
    });
    Select(core_.ShownIndex());
    ShowShownRelay();
}

// Out-of-range rows are ignored, and a row that is already the single selection is left alone, so
// no extra selectionChanged fires.
void StationPanel::Select(int row) {
    if (row < 0 || row >= model_->rowCount())
        return;
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.size() == 1 && rows.front().row() == row)
        return;
    table_->selectRow(row);
}

void StationPanel::SetCompact(bool compact) {
    if (compact == compact_)
        return;
    compact_ = compact;
    // Compact mode hides four columns and keeps IP, 状态 and 变位; the tooltip still gives the hidden
    // values.
    for (StationColumn c : {StationColumn::Station, StationColumn::Model, StationColumn::Version,
                            StationColumn::LastGi})
        table_->setColumnHidden(static_cast<int>(c), compact);
}

void StationPanel::ShowShownRelay() {
    RelayCore& relay = core_.Shown();
    QString model = relay.ModelText();
    if (model.isEmpty())
        model = QStringLiteral("未识别");
    shown_->setText(QStringLiteral("显示：%1 %2（站地址 %3，%4）")
                        .arg(relay.AddressText(), model)
                        .arg(relay.Entry().station)
                        .arg(StateText(relay.State())));
}

void StationPanel::AddRow() {
    // The next free address after the last row's, so a line-up is typed by pressing 添加.
    StationEntry entry = core_.Relay(core_.RelayCount() - 1).Entry();
    for (int tries = 0; tries < 256; ++tries) {
        entry.ip[3] = static_cast<std::uint8_t>(entry.ip[3] + 1);
        entry.station = static_cast<std::uint8_t>(entry.station + 1);
        const int row = core_.AddRelay(entry);
        if (row >= 0) {
            Select(row);
            return;
        }
    }
    Refuse(QStringLiteral("没有可添加的地址。"));
}

void StationPanel::RemoveSelected() {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        Refuse(QStringLiteral("请先选中要删除的装置。"));
        return;
    }
    const int row = rows.front().row();
    RelayCore& relay = core_.Relay(row);
    // The refusals are checked in this order: the last remaining relay, the first row, then a
    // connected relay, and only then is the user asked to confirm.
    if (core_.RelayCount() <= 1) {
        Refuse(QStringLiteral("站内至少保留一台装置。"));
        return;
    }
    // The first row is the relay of 设备地址 and RTU (the program's own address file entry).
    if (row == 0) {
        Refuse(QStringLiteral("第一台装置是“设备地址”中的装置，不能删除；可以修改它的地址。"));
        return;
    }
    if (relay.State() == RelayState::Connected) {
        Refuse(QStringLiteral("装置 %1 已连接，不能删除；请等它断开后再删。")
                   .arg(relay.AddressText()));
        return;
    }
    if (!prompter_.AskOkCancel(this,
                               QStringLiteral("从站内装置中删除 %1（站地址 %2）？")
                                   .arg(relay.AddressText())
                                   .arg(relay.Entry().station),
                               QStringLiteral("删除装置")))
        return;
    // The pages shown must never outlive their relay: another relay is shown first.
    if (row == core_.ShownIndex())
        core_.Show(0);
    // Removing is emitted while the relay still exists, before RemoveRelay is called.
    emit Removing(row);
    if (!core_.RemoveRelay(row))
        Refuse(QStringLiteral("装置 %1 未能删除。").arg(relay.AddressText()));
}

void StationPanel::Refuse(const QString& reason) {
    prompter_.Inform(this, reason, QStringLiteral("站内装置"), MessageIcon::Exclamation);
}

} // namespace lanpanel::ui
