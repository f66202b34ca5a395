// The signal list as the engineer reads it: the first states are not marked as changes, later
// changes are, and 合/分 carry colours that stay readable, also once the relay is gone.

#include "common/widgets/contrast.h"
#include "lanpanel/ui/app_look.h"
#include "lanpanel/ui/report_list.h"
#include "lanpanel/ui/value_pages.h"
#include "page_fixture.h"

#include <QApplication>
#include <QItemSelectionModel>

using namespace lanpanel;
using namespace lanpanel::ui;
using lanpanel::testing::AddTemplate;

namespace {

QColor TextOf(ReportList* list, int row) {
    return list->item(row, 2)->foreground().color();
}
QColor BackOf(ReportList* list, int row) {
    return list->item(row, 2)->background().color();
}

TEST(SignalMarks, FirstStatesUnmarkedLaterChangesMarkedInColour) {
    SharedState shared;
    DeviceTemplate& tpl = AddTemplate(shared, {}, 4);
    SignalsPage page(shared, nullptr, nullptr);
    page.resize(600, 300);
    ReportList* list = page.List();

    tpl.Digital[1].State = 1;
    page.Update();
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    // closed and open differ by colour as well as by word
    EXPECT_NE(TextOf(list, 0), TextOf(list, 1));
    EXPECT_NE(BackOf(list, 0), BackOf(list, 1));

    tpl.Digital[1].State = 0;
    tpl.Digital[3].State = 1;
    page.Update();
    QList<int> marked;
    for (const QModelIndex& i : list->selectionModel()->selectedRows())
        marked << i.row();
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (QList<int>{1, 3}));
    EXPECT_EQ(list->Text(1, 2), QStringLiteral("分"));
    EXPECT_EQ(TextOf(list, 1), TextOf(list, 0)); // now painted as open
    EXPECT_EQ(BackOf(list, 3), SignalsPage::ColoursOf(1, false).back);

    // a reload (another template) starts over: its first states are not changes either
    page.Reload();
    page.Update();
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());

    // gone relay: the states grey out, and come back in colour with the relay
    page.SetStale(true);
    EXPECT_EQ(TextOf(list, 3), SignalsPage::ColoursOf(1, true).text);
    page.SetStale(false);
    EXPECT_EQ(TextOf(list, 3), SignalsPage::ColoursOf(1, false).text);
}

TEST(SignalMarks, StateAndMarkTextsAreReadable) {
    for (bool stale : {false, true})
        for (std::uint32_t state : {0u, 1u}) {
            const auto c = SignalsPage::ColoursOf(state, stale);
            EXPECT_GE(widgets::ContrastRatio(c.text, c.back), 4.5) << state << stale;
        }
    SharedState shared;
    AddTemplate(shared, {}, 1);
    SignalsPage page(shared, nullptr, nullptr);
    const QPalette p = page.List()->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        EXPECT_GE(widgets::ContrastRatio(p.color(group, QPalette::HighlightedText),
                                         p.color(group, QPalette::Highlight)),
                  4.5);
}

// Every text the program's palette draws, greyed or not, reads on the window and in a field.
TEST(ProgramLook, EveryPaletteTextReadsOnItsBackground) {
    const QPalette before = QApplication::palette();
    ApplyLanpanelLook(*qApp);
    const QPalette p = QApplication::palette();
    for (auto group : {QPalette::Active, QPalette::Disabled})
        for (auto [text, back] : {std::pair{QPalette::WindowText, QPalette::Window},
                                  std::pair{QPalette::ButtonText, QPalette::Button},
                                  std::pair{QPalette::Text, QPalette::Base},
                                  std::pair{QPalette::Text, QPalette::Window}})
            EXPECT_GE(widgets::ContrastRatio(p.color(group, text), p.color(group, back)), 4.5)
                << group << ' ' << text << ' ' << back;
    QApplication::setPalette(before);
}

} // namespace
