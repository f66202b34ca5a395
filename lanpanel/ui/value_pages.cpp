/*
 * Value lists of the main dialog. SignalsPage and ProtectionPage each own a ReportList: Reload
 * rebuilds its rows from the selected template's points, and Update rewrites cells in place inside
 * a CellBatch. Each page pairs its list with a StaleMark, which greys the list and shows a note
 * strip while the relay is gone; the page's resizeEvent hands its rect to the mark so it can lay
 * out both. SignalsPage keeps the last state shown in each row in stateCache_, so only changes are
 * written, marked and sounded; ProtectionPage leaves that to ShownValues. Update touches only rows
 * that Reload created.
 */
#include "value_pages.h"

#include "common/support/gbk.h"
#include "report_list.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QTableWidgetItem>
#include <cstring>

namespace lanpanel::ui {

namespace {
// The template's name and unit fields are char arrays, and this turns one into display text.
QString Field(const char* field) {
    return support::FieldText(field, kTextField);
}
// One-based and zero-padded: i = 0 gives "01" and i = 11 gives "12"; past 99 the number simply
// grows to three digits.
QString RowNumber(int i) {
    return QString::asprintf("%02d", i + 1);
}
// Height in pixels of the note strip, taken from the bottom of the page while stale.
constexpr int kNoteHeight = 24;
} // namespace

// The note is a child of the page and stays hidden until Set(true); Set later measures that parent
// to place the list and the note.
StaleMark::StaleMark(ReportList* list, QWidget* page) : list_(list), note_(new QLabel(page)) {
    note_->setText(QStringLiteral("装置连接已断开：灰色为断开前的旧值，装置重新连接后刷新。"));
    note_->setStyleSheet(QStringLiteral("QLabel { color: #8a1c1c; padding-left: 4px; }"));
    note_->hide();
}

// The early return matters because normal_ is saved only on entering stale: a second Set(true)
// would otherwise save the grey palette as normal and the original colours would never come back.
void StaleMark::Set(bool stale) {
    if (stale == stale_)
        return;
    stale_ = stale;
    // Grey also where rows are selected (changed signals are), so no old value looks live.
    if (stale) {
        normal_ = list_->palette();
        QPalette grey = normal_;
        grey.setColor(QPalette::Text, QColor(150, 150, 150));
        grey.setColor(QPalette::Highlight, QColor(222, 222, 222));
        grey.setColor(QPalette::HighlightedText, QColor(120, 120, 120));
        list_->setPalette(grey);
    } else {
        list_->setPalette(normal_);
    }
    note_->setVisible(stale);
    // Re-placing with the parent's full rect shrinks the list by the note height while stale and
    // gives that height back afterwards.
    Place(static_cast<QWidget*>(note_->parent())->rect());
}

void StaleMark::Place(const QRect& area) {
    if (!stale_) {
        list_->setGeometry(area);
        return;
    }
    // Example: a 400×300 area at the origin gives the list 400×276 (y 0–275) and the note y = 299
    // − 24 + 1 = 276, so the note starts right under the list.
    list_->setGeometry(area.adjusted(0, 0, 0, -kNoteHeight));
    note_->setGeometry(area.left(), area.bottom() - kNoteHeight + 1, area.width(), kNoteHeight);
}

SignalsPage::SignalsPage(SharedState& shared, SoundFn sound, QWidget* parent)
    : LanPage(shared, parent), sound_(std::move(sound)),
      list_(new ReportList({QStringLiteral("点号"), QStringLiteral("名称"), QStringLiteral("状态"),
                            QStringLiteral("时间"), QStringLiteral("类型"), QStringLiteral("备注")},
                           {9, 3, 5, 7, 8, 8}, this)),
      stale_(list_, this) {
    // A changed row is marked by its selection; Qt's own highlight leaves white text at 3.5:1.
    QPalette marks = list_->palette();
    marks.setColor(QPalette::Highlight, kMarkBack);
    marks.setColor(QPalette::HighlightedText, Qt::white);
    list_->setPalette(marks);
    list_->setAccessibleName(QStringLiteral("遥信"));
    Reload();
}

void SignalsPage::resizeEvent(QResizeEvent*) {
    stale_.Place(rect());
}

void SignalsPage::Reload() {
    list_->setRowCount(0);
    if (const DeviceTemplate* tpl = Selected()) {
        for (int i = 0; i < tpl->DigitalCount; ++i) {
            const int row = list_->AppendRow();
            list_->SetText(row, 0, RowNumber(i));
            list_->SetText(row, 1, Field(tpl->Digital[i].Name));
        }
    }
    // Every byte is set to 0x02, so each entry becomes kNotShown (0x02020202) whatever the byte
    // order; the next Update then writes every row without marking it.
    std::memset(stateCache_.data(), 0x02, sizeof stateCache_);
}

void SignalsPage::Update() {
    const DeviceTemplate* tpl = Selected();
    if (!tpl)
        return;
    CellBatch batch(list_);
    // Both bounds apply: if the point count grew since the last Reload, the extra points wait for
    // the next Reload.
    for (int i = 0; i < tpl->DigitalCount && i < list_->rowCount(); ++i) {
        const auto state = static_cast<std::uint32_t>(tpl->Digital[i].State);
        std::uint32_t& shown = stateCache_[static_cast<std::size_t>(i)];
        // Skipping unchanged rows leaves steady rows untouched and keeps their earlier marks.
        if (shown == state)
            continue;
        // The first state a row shows is not a change: marking it would mark every row and
        // hide the changes that follow.
        if (shown != kNotShown)
            list_->selectionModel()->select(list_->model()->index(i, 0),
                                            QItemSelectionModel::Select |
                                                QItemSelectionModel::Rows);
        // The cache is updated before PaintState, which reads the colour from the cache and not
        // from the template.
        shown = state;
        // Any non-zero state shows as 合 and zero shows as 分.
        list_->SetText(i, 2, state != 0 ? QStringLiteral("合") : QStringLiteral("分"));
        PaintState(i);
        if (sound_)
            sound_(QStringLiteral("IDR_WAVE_YX"));
    }
}

// Stale takes precedence over state, so every stale cell gets the same grey pair whether it shows
// 合 or 分.
SignalsPage::StateColours SignalsPage::ColoursOf(std::uint32_t state, bool stale) {
    if (stale)
        return {QColor(0x6b, 0x6b, 0x6b), QColor(0xee, 0xee, 0xee)};
    // Closed red, open green, as on the switchgear's own lamps; dark text on a light tint of
    // the same hue, so the word stays readable where the colour is not seen.
    if (state != 0)
        return {QColor(0x9c, 0x12, 0x12), QColor(0xfb, 0xe3, 0xe3)};
    return {QColor(0x14, 0x5c, 0x22), QColor(0xe2, 0xf4, 0xe4)};
}

void SignalsPage::PaintState(int row) {
    QTableWidgetItem* cell = list_->item(row, 2);
    if (!cell)
        return;
    const StateColours c = ColoursOf(stateCache_[static_cast<std::size_t>(row)], stale_.IsSet());
    cell->setForeground(c.text);
    cell->setBackground(c.back);
}

// Rows still at kNotShown have no state text yet, so they are skipped.
void SignalsPage::SetStale(bool stale) {
    stale_.Set(stale);
    // The state cells carry colours of their own, which the page's grey would not reach.
    for (int i = 0; i < list_->rowCount(); ++i)
        if (stateCache_[static_cast<std::size_t>(i)] != kNotShown)
            PaintState(i);
}

ProtectionPage::ProtectionPage(SharedState& shared, QWidget* parent)
    : LanPage(shared, parent),
      list_(new ReportList({QStringLiteral("点号"), QStringLiteral("名称"), QStringLiteral("数值"),
                            QStringLiteral("相位"), QStringLiteral("量纲"), QStringLiteral("备注")},
                           {9, 3, 5, 7, 8, 8}, this)),
      stale_(list_, this) {
    Reload();
}

void ProtectionPage::resizeEvent(QResizeEvent*) {
    stale_.Place(rect());
}

// shown_ is reset together with the rows it follows.
void ProtectionPage::Reload() {
    list_->setRowCount(0);
    shown_.Reset();
    const DeviceTemplate* tpl = Selected();
    if (!tpl)
        return;
    for (int i = 0; i < tpl->ProtectionCount; ++i) {
        const ProtectionPoint& p = tpl->Protection[i];
        const int row = list_->AppendRow();
        list_->SetText(row, 0, RowNumber(i));
        list_->SetText(row, 1, Field(p.Name));
        // Values show four decimals; column 3 (相位) is left empty and column 5 (备注) shows the
        // point's Factor.
        list_->SetText(row, 2, QString::asprintf("%.4f", static_cast<double>(p.Value)));
        list_->SetText(row, 4, Field(p.Unit));
        list_->SetText(row, 5, QString::asprintf("%.4f", static_cast<double>(p.Factor)));
    }
}

void ProtectionPage::Update() {
    const DeviceTemplate* tpl = Selected();
    if (!tpl)
        return;
    CellBatch batch(list_);
    for (int i = 0; i < tpl->ProtectionCount && i < list_->rowCount(); ++i) {
        const float v = tpl->Protection[i].Value;
        // Only column 2 is rewritten, and only when shown_ reports that the value changed.
        if (shown_.Changed(i, v))
            list_->SetText(i, 2, QString::asprintf("%.4f", static_cast<double>(v)));
    }
}

} // namespace lanpanel::ui
