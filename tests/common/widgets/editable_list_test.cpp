// The in-place editors of the editable list: what opens where, what is reported at the end of
// an edit, and which keys stay with the editor.

#include "common/widgets/editable_list.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using widgets::EditableList;

namespace {

// One ListEditDone report as the fixture records it: the list's id, the cell's row and column, and
// the text the edit ended with.
struct Done {
    int list, row, column;
    QString text;
};

// Builds a dialog holding a three-column list of kRows rows and a second line edit. Every
// ListEditDone report is appended to done_, and every ListNeedOptions request to asked_, so each
// test can count exactly what the list reported.
class EditableListTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog_ = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(dialog_.get());
        // 1011 is the id the list passes back as the first argument of ListEditDone, and the tests
        // check it.
        list_ = new EditableList(1011, dialog_.get());
        layout->addWidget(list_);
        other_ = new QLineEdit(dialog_.get());
        layout->addWidget(other_);
        list_->setColumnCount(3);
        list_->setRowCount(kRows);
        // Column 0 holds 1..kRows, column 1 a name, and column 2 the value "1.50" in every row,
        // which is what an editor opens on.
        for (int r = 0; r < kRows; ++r) {
            list_->SetCellText(r, 0, QString::number(r + 1));
            list_->SetCellText(r, 1, QStringLiteral("名称%1").arg(r + 1));
            list_->SetCellText(r, 2, QStringLiteral("1.50"));
        }
        // Only column 2 stays editable; a click on column 0 or 1 selects the row and opens
        // nothing.
        list_->SetReadOnlyColumn(0, true);
        list_->SetReadOnlyColumn(1, true);
        // Row 1 gets an option text in place of a number. SetOptionCell takes the column first:
        // (2, 1) is the cell that Click(1, 2) later opens as a drop-down.
        list_->SetCellText(1, 2, QStringLiteral("投入"));
        list_->SetOptionCell(2, 1, true);
        QObject::connect(list_, &EditableList::ListEditDone,
                         [this](int id, int row, int column, const QString& text) {
                             done_.push_back({id, row, column, text});
                         });
        QObject::connect(list_, &EditableList::ListNeedOptions,
                         [this](int column, int row, QStringList* options) {
                             asked_.push_back({column, row});
                             *options << QStringLiteral("退出") << QStringLiteral("投入");
                         });
        dialog_->resize(400, 200);
        dialog_->show();
        dialog_->activateWindow();
        // The key tests depend on the dialog being the active window, so setup stops here if it
        // never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    }

    void TearDown() override { dialog_.reset(); }

    // Centre of the cell's rectangle in viewport coordinates, where the QTest clicks are sent.
    QPoint CellCentre(int row, int column) {
        return list_->visualRect(list_->model()->index(row, column)).center();
    }
    void Click(int row, int column, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, mods, CellCentre(row, column));
    }

    // With 30 rows in a 200-pixel-high dialog, the list has a vertical scroll range for the
    // scrolling test to move.
    static constexpr int kRows = 30;
    std::unique_ptr<QDialog> dialog_;
    EditableList* list_ = nullptr;
    QLineEdit* other_ = nullptr; // another control of the dialog
    std::vector<Done> done_;
    std::vector<std::pair<int, int>> asked_;
};

} // namespace

// Each case opens the editor on row 3, column 2 and types "2.75" over the selected "1.50", then
// ends the edit its own way. Exactly one report must follow. Esc reports the old text, and the
// cell itself still reads "1.50" afterwards.
TEST_F(EditableListTest, EditBoxOverTheCellReportsTypedOrPreviousText) {
    struct Case {
        const char* name;
        std::function<void(QLineEdit*)> end;
        const char* reported;
    };
    const Case cases[] = {
        {"Enter keeps the typed text", [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Return); },
         "2.75"},
        {"Esc reports the text from before",
         [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Escape); }, "1.50"},
        {"clicking another cell keeps the typed text", [this](QLineEdit*) { Click(5, 1); }, "2.75"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // done_ is cleared for each case because the fixture keeps collecting across the loop.
        done_.clear();
        Click(3, 2);
        QLineEdit* edit = list_->InPlaceEdit();
        ASSERT_NE(edit, nullptr);
        // The edit box covers exactly the cell's visual rectangle.
        EXPECT_EQ(edit->geometry(), list_->visualRect(list_->model()->index(3, 2)));
        EXPECT_EQ(edit->selectedText(), QStringLiteral("1.50")); // all of it selected
        QTest::keyClicks(edit, "2.75");
        c.end(edit);
        ASSERT_EQ(done_.size(), 1u);
        EXPECT_EQ(done_[0].list, 1011);
        EXPECT_EQ(done_[0].row, 3);
        EXPECT_EQ(done_[0].column, 2);
        EXPECT_EQ(done_[0].text, QString::fromUtf8(c.reported));
        EXPECT_FALSE(list_->Editing());
        // The list never writes the cell itself.
        EXPECT_EQ(list_->CellText(3, 2), QStringLiteral("1.50"));
        // Ending the edit with Enter or Esc must not close the dialog.
        EXPECT_TRUE(dialog_->isVisible());
    }
}

TEST_F(EditableListTest, ClicksThatOpenNoEditor) {
    list_->selectRow(2);
    // Below the last row: nothing at all, the selection stays.
    list_->setRowCount(3);
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(10, list_->viewport()->height() - 3));
    EXPECT_EQ(list_->currentRow(), 2);
    EXPECT_FALSE(list_->Editing());
    // Read-only column: the row is selected only.
    Click(0, 1);
    EXPECT_EQ(list_->currentRow(), 0);
    EXPECT_FALSE(list_->Editing());
    // Ctrl or Shift: selection only.
    Click(2, 2, Qt::ControlModifier);
    EXPECT_EQ(list_->currentRow(), 2);
    EXPECT_FALSE(list_->Editing());
    Click(0, 2, Qt::ShiftModifier);
    EXPECT_FALSE(list_->Editing());
    // Label editing off: nothing opens.
    list_->SetLabelEditing(false);
    Click(2, 2);
    EXPECT_FALSE(list_->Editing());
    EXPECT_TRUE(done_.empty());
}

TEST_F(EditableListTest, OptionCellOpensDropDownFromTheOwnersTexts) {
    // Opening the cell asks the owner for texts exactly once, passing column then row.
    Click(1, 2);
    QComboBox* combo = list_->InPlaceCombo();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], std::make_pair(2, 1));
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 1); // the option the cell's text begins
    combo->hidePopup();
    // Choosing the other text reports it.
    combo->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, so the test raises the signal as a user's
    // choice would.
    emit combo->activated(0);
    ASSERT_EQ(done_.size(), 1u);
    EXPECT_EQ(done_[0].text, QStringLiteral("退出"));
    EXPECT_FALSE(list_->Editing());

    // Esc gives back the cell's text.
    Click(1, 2);
    combo = list_->InPlaceCombo();
    ASSERT_NE(combo, nullptr);
    combo->hidePopup();
    combo->setCurrentIndex(0);
    // Esc reports the cell's own text, 投入, even though index 0 was selected.
    QTest::keyClick(combo, Qt::Key_Escape);
    ASSERT_EQ(done_.size(), 2u);
    EXPECT_EQ(done_[1].text, QStringLiteral("投入"));
    EXPECT_TRUE(dialog_->isVisible());

    // DropDownRows is static and depends only on its argument; these two values pin its results.
    EXPECT_EQ(EditableList::DropDownRows(3), 13);
    EXPECT_EQ(EditableList::DropDownRows(25), 11);
}

// Keypad Enter and Esc each end an edit inside the editor without rejecting the dialog. Only Esc
// sent to the list with no editor open reaches QDialog and rejects it.
TEST_F(EditableListTest, EnterAndEscReachTheDialogOnlyWithoutAnEditor) {
    bool rejected = false;
    QObject::connect(dialog_.get(), &QDialog::rejected, [&] { rejected = true; });
    for (Qt::Key key : {Qt::Key_Enter, Qt::Key_Escape}) {
        Click(4, 2);
        ASSERT_TRUE(list_->InPlaceEdit());
        QTest::keyClick(list_->InPlaceEdit(), key);
        EXPECT_FALSE(rejected);
        EXPECT_TRUE(dialog_->isVisible());
        EXPECT_FALSE(list_->Editing());
    }
    // One report per key: ending with Esc reports too.
    EXPECT_EQ(done_.size(), 2u);
    // The list has the focus and no editor: the keys go on to the dialog.
    QTest::keyClick(list_, Qt::Key_Escape);
    EXPECT_TRUE(rejected);
}

// Arrow keys move the current cell without editing. F2 opens the editor on the current cell, and
// the current column is still 2 after Return.
TEST_F(EditableListTest, KeyboardMovesAndF2Edits) {
    list_->setFocus();
    list_->setCurrentCell(0, 2);
    QTest::keyClick(list_, Qt::Key_Down);
    QTest::keyClick(list_, Qt::Key_Down);
    EXPECT_EQ(list_->currentRow(), 2);
    EXPECT_EQ(list_->currentColumn(), 2);
    EXPECT_FALSE(list_->Editing());
    QTest::keyClick(list_, Qt::Key_F2);
    ASSERT_TRUE(list_->InPlaceEdit());
    QTest::keyClicks(list_->InPlaceEdit(), "9");
    EXPECT_EQ(list_->currentColumn(), 2) << "before return";
    QTest::keyClick(list_->InPlaceEdit(), Qt::Key_Return);
    ASSERT_EQ(done_.size(), 1u);
    EXPECT_EQ(done_[0].row, 2);
    EXPECT_EQ(done_[0].column, 2);
    EXPECT_EQ(done_[0].text, QStringLiteral("9"));
    // F2 on a read-only column opens nothing; on an option cell the drop-down.
    EXPECT_EQ(list_->currentColumn(), 2);
    // Left moves to column 1, which is read-only, so F2 there must open nothing.
    QTest::keyClick(list_, Qt::Key_Left);
    EXPECT_EQ(list_->currentColumn(), 1);
    QTest::keyClick(list_, Qt::Key_F2);
    EXPECT_FALSE(list_->Editing());
    list_->setCurrentCell(1, 2);
    QTest::keyClick(list_, Qt::Key_F2);
    EXPECT_TRUE(list_->InPlaceCombo());
}

// Moving the vertical scroll bar during an edit ends it: the typed "3" is reported for row 2 and
// the editor closes.
TEST_F(EditableListTest, ScrollingEndsTheEditFirst) {
    Click(2, 2);
    ASSERT_TRUE(list_->InPlaceEdit());
    QTest::keyClicks(list_->InPlaceEdit(), "3");
    list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->value() + 5);
    ASSERT_EQ(done_.size(), 1u);
    EXPECT_EQ(done_[0].row, 2);
    EXPECT_EQ(done_[0].text, QStringLiteral("3"));
    EXPECT_FALSE(list_->Editing());
}

// Characters outside the allowed set are dropped as they are typed, so "1a2.b5" becomes "12.5";
// Backspace still removes the last character.
TEST_F(EditableListTest, AllowedCharsRefuseOtherTyping) {
    list_->SetAllowedChars(QStringLiteral("0123456789."));
    Click(0, 2);
    QLineEdit* edit = list_->InPlaceEdit();
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, "1a2.b5");
    EXPECT_EQ(edit->text(), QStringLiteral("12.5"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("12."));
}
