#pragma once
// The two read-only lists of the main dialog: the relay's signals (遥信值) and its protection
// values (保护值).

#include "lan_page.h"
#include "report_list.h"

#include <QColor>
#include <QPalette>
#include <array>
#include <cstdint>

class QLabel;

namespace lanpanel::ui {

class ReportList;

// What a value list shows after its relay went away: the old values in grey and a line saying
// they are old, until fresh values arrive. What the list holds is not touched.
class StaleMark {
public:
    StaleMark(ReportList* list, QWidget* page);
    void Set(bool stale);
    bool IsSet() const { return stale_; }
    // Lays the list and the note out in `area`.
    void Place(const QRect& area);

private:
    ReportList* list_;
    QLabel* note_;
    QPalette normal_;
    bool stale_ = false;
};

class SignalsPage : public LanPage {
    Q_OBJECT
public:
    SignalsPage(SharedState& shared, SoundFn sound, QWidget* parent);

    void Reload() override;
    // Writes 合 or 分, in their colours, only into rows whose state changed since last shown
    // and sounds "IDR_WAVE_YX" for each. Rows that changed after they were first shown are
    // marked selected.
    void Update() override;

    ReportList* List() const { return list_; }
    // The relay went away: the states shown are old until the relay sends fresh ones.
    void SetStale(bool stale);
    bool Stale() const { return stale_.IsSet(); }

    // Text and background of a 状态 cell.
    struct StateColours {
        QColor text;
        QColor back;
    };
    static StateColours ColoursOf(std::uint32_t state, bool stale);
    // Background of a marked (changed) row.
    static constexpr QRgb kMarkBack = 0xff1d5a9e;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr std::uint32_t kNotShown = 0x02020202;
    void PaintState(int row);

    SoundFn sound_;
    ReportList* list_;
    StaleMark stale_;
    // The state last shown in each row; 0x02020202 (no state has it) until the row is shown.
    std::array<std::uint32_t, 512> stateCache_{};
};

class ProtectionPage : public LanPage {
    Q_OBJECT
public:
    ProtectionPage(SharedState& shared, QWidget* parent);

    void Reload() override;
    // Rewrites the values of the rows there are; a grown count waits for the next reload.
    void Update() override;

    ReportList* List() const { return list_; }
    // The relay went away: the values shown are old until the relay sends fresh ones.
    void SetStale(bool stale) { stale_.Set(stale); }
    bool Stale() const { return stale_.IsSet(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ReportList* list_;
    ShownValues shown_;
    StaleMark stale_;
};

} // namespace lanpanel::ui
