#pragma once
// 总线装置: the relays sharing companel's line. A tool window beside the main window (it stays
// above it and goes with it): one row per relay with a tick for polling it in turn, its address,
// model, version, link state, accident and trip inputs and the time of its last answer. 扫描总线
// looks for every relay answering on the line (a progress bar and 取消 while it runs) and lists
// what it found; an address can also be added by hand. Selecting a row makes that relay the one
// the main window shows and acts on. A view over the core: what it changes goes through it, and
// the list is kept for the next start.

#include "companel/config/bus_list.h"
#include "companel/polling/companel_core.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace companel {

struct BusListOptions {
    // The addresses 扫描总线 asks (the whole line unless a test narrows it).
    std::uint8_t scanFirst = kFirstBusAddress;
    std::uint8_t scanLast = kLastBusAddress;
    // Where the list is kept; empty: 配置文件/总线装置.ini beside the program.
    QString path;
    int refreshMs = 500;

    QString Path() const { return path.isEmpty() ? DefaultBusListPath() : path; }
};

class BusListWindow : public QWidget {
    Q_OBJECT
public:
    enum Column { kPolled, kAddress, kModel, kVersion, kLink, kAlarms, kLastAnswer, kColumns };

    BusListWindow(CompanelCore& core, QWidget* owner, BusListOptions options = BusListOptions());
    ~BusListWindow() override;

    // The row chosen: the main window makes it its relay (through the core).
    std::function<void(std::uint8_t address)> SelectRelay;
    // A line for the status box.
    std::function<void(const QString&)> Tell;

    // The list as kept, applied to the core: polled addresses (and the selection, which the
    // main window takes through SelectRelay).
    void Restore(const BusList& list);
    const BusList& List() const { return list_; }
    // The relay the main window shows now: its row is marked (and ticked: it is polled anyway).
    void ShowSelected(std::uint8_t address);

    // 扫描总线 / 取消; adding an address by hand; removing the chosen row.
    void Scan();
    void CancelScan();
    bool Scanning() const { return scan_ != nullptr; }
    bool AddAddress(int address);
    void RemoveChosen();
    void SetPolled(std::uint8_t address, bool polled);
    // Reads the core's link states, scan progress and alarms into the table.
    void Refresh();

    // To the right of `owner` where the screen has room, else at the screen's right edge over
    // the owner's right part, inside the screen either way.
    void PlaceBeside(const QWidget* owner);

    QTableWidget* Table() const { return table_; }
    QPushButton* ScanButton() const { return scanButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QPushButton* AddButton() const { return addButton_; }
    QPushButton* RemoveButton() const { return removeButton_; }
    QSpinBox* AddressBox() const { return addressBox_; }
    QProgressBar* Progress() const { return progress_; }
    QLabel* CurrentLabel() const { return current_; }
    // The table row of `address`, -1 when not listed.
    int RowOf(std::uint8_t address) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    BusListEntry* Entry(std::uint8_t address);
    void AddEntry(const BusListEntry& entry);
    void RebuildRows();
    void RebuildLater();
    void ApplyPolled();
    void Save();
    void RowChosen();
    void FinishScan();
    void ListFound(const ScanProgress& progress);
    void Say(const QString& text);

    CompanelCore& core_;
    const BusListOptions options_;
    BusList list_;
    std::shared_ptr<BusScan> scan_;
    bool filling_ = false; // rows being rebuilt: no tick or selection is the engineer's
    bool rebuildPosted_ = false;

    QTableWidget* table_ = nullptr;
    QLabel* current_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QSpinBox* addressBox_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QTimer* timer_ = nullptr;
};

// Texts of the link column.
QString LinkText(RelayLink link);
// Text of the accident/trip column; empty when nothing was read yet.
QString AlarmText(const RelayAlarms& alarms);

} // namespace companel
