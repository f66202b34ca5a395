#pragma once
// 站内装置: the relays of the station as a table beside the pages — address, station address,
// model, version, link state, last general interrogation and the signal changes the engineer
// has not looked at yet. Selecting a row shows that relay's pages; rows are added, removed and
// edited here (never while their relay is connected: its address is what it connected with).

#include "lanpanel/engine/lan_core.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QTableView;

namespace lanpanel::ui {

class Prompter;

enum class StationColumn { Ip, Station, Model, Version, State, LastGi, Changes, Count };

// "127.0.0.2" → its octets; nothing for text that is no dotted address of four 0–255 fields.
std::optional<std::array<std::uint8_t, 4>> ParseIp(const QString& text);
QString StateText(RelayState state);

class StationModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StationModel(LanCore& core, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // IP and 站地址: the row's entry changes through the core; a refusal says why.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Colours of the state column and of a row with changes not seen (dark text on light).
    static QColor StateColour(RelayState state);
    static QColor UnseenBackground();

signals:
    void Refused(const QString& reason);

private:
    void RowChanged(int row);
    LanCore& core_;
    int dirtyFirst_ = -1;
    int dirtyLast_ = -1;
    bool flushQueued_ = false;
};

class StationPanel : public QWidget {
    Q_OBJECT
public:
    StationPanel(LanCore& core, Prompter& prompter, QWidget* parent);

    QTableView* Table() const { return table_; }
    StationModel* Model() const { return model_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* RemoveButton() const { return remove_; }
    QLabel* ShownLabel() const { return shown_; }

    // Selects row i (and so shows its relay).
    void Select(int row);
    // 添加: a row for the next address after the last one, station address 1 above the last.
    void AddRow();
    // 删除: the selected row, after a question; refused while connected or for the last row.
    void RemoveSelected();
    // Only the columns that tell the relays apart and what needs a look (IP, 状态, 变位), for a
    // narrow screen; the others are in each row's tooltip and the line above names the shown one.
    void SetCompact(bool compact);
    bool Compact() const { return compact_; }
    // What the label above the table says of the relay shown.
    void ShowShownRelay();

signals:
    // The engineer chose row i.
    void RowChosen(int row);
    // Row i is about to be removed (its relay is still there).
    void Removing(int row);

private:
    void Refuse(const QString& reason);

    LanCore& core_;
    Prompter& prompter_;
    StationModel* model_;
    QTableView* table_;
    QLabel* shown_;
    QPushButton* add_;
    QPushButton* remove_;
    bool compact_ = false;
};

} // namespace lanpanel::ui
