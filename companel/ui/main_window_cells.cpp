/*
 * Gives the main window's value labels an accessibility interface of their own and a way to change
 * their text that assistive technology hears about. MakeValueCell tags a label with a dynamic
 * property and, once per process, installs a factory that Qt consults whenever it needs an
 * accessible interface for an object. The factory answers only for tagged labels, with a
 * ValueCellAccessible that reports the label's text as its value and as read-only text, with an
 * on-screen rectangle for each character. SetCellText replaces a cell's text and, when an
 * accessibility client is active, sends one text-update event carrying the old and the new text.
 */
#include "companel/ui/main_window_cells.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLabel>

namespace companel {

namespace {

// The dynamic property that marks a label as a value cell; ValueCellFactory only builds an
// interface for labels where it reads true.
const char kValueCellProperty[] = "companelValueCell";

// A read-only text: the label's own text, with no caret and no selection.
class ValueCellAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ValueCellAccessible(QLabel* cell) : QAccessibleWidget(cell, QAccessible::StaticText) {}

    QLabel* Cell() const { return static_cast<QLabel*>(widget()); }

    // Exposes the text interface on request, so a screen reader can query characters and offsets;
    // any other interface type goes to the widget base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The reading is reported as the Value, so it is announced apart from the accessible name,
    // which carries the point's name.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Cell()->text();
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // Out-of-range starts or a reversed range give an empty string; an end past the text is
    // clipped by mid, e.g. "12.5" with 2..10 gives ".5".
    QString text(int startOffset, int endOffset) const override {
        const QString all = Cell()->text();
        if (startOffset < 0 || endOffset < startOffset || startOffset > all.size())
            return QString();
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Cell()->text().size()); }
    // Recomputes the centred layout: with a contents width of 78 and a text advance of 30, the
    // text starts 24 pixels in, and character 1 starts there plus the advance of character 0. The
    // result is in global screen coordinates, as the text interface expects.
    QRect characterRect(int offset) const override {
        const QString all = Cell()->text();
        if (offset < 0 || offset >= all.size())
            return QRect();
        // Centred as the cell draws it.
        const QFontMetrics metrics(Cell()->font());
        const QRect inside = Cell()->contentsRect();
        const int left = inside.left() + (inside.width() - metrics.horizontalAdvance(all)) / 2 +
                         metrics.horizontalAdvance(all.left(offset));
        const QRect local(left, inside.top(), metrics.horizontalAdvance(all.at(offset)),
                          inside.height());
        return QRect(Cell()->mapToGlobal(local.topLeft()), local.size());
    }
    // A linear scan over characterRect, so the point must be in global coordinates too; a point
    // between or outside the characters gives -1.
    int offsetAtPoint(const QPoint& point) const override {
        for (int i = 0; i < characterCount(); ++i)
            if (characterRect(i).contains(point))
                return i;
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = offset;
        *endOffset = offset;
        return QString();
    }
};

QAccessibleInterface* ValueCellFactory(const QString&, QObject* object) {
    auto* cell = qobject_cast<QLabel*>(object);
    // Returning null for every other object lets Qt fall back to its other factories and the
    // default label interface.
    if (cell && cell->property(kValueCellProperty).toBool())
        return new ValueCellAccessible(cell);
    return nullptr;
}

} // namespace

void MakeValueCell(QLabel* cell, QLabel* name, const QString& pointName) {
    // A function-local static initialiser runs once even when many cells are made, so the factory
    // is installed a single time for the process.
    static const bool installed = [] {
        QAccessible::installFactory(ValueCellFactory);
        return true;
    }();
    Q_UNUSED(installed);
    cell->setProperty(kValueCellProperty, true);
    cell->setAccessibleName(pointName);
    // A label's buddy is what relates the two for assistive technology.
    if (name)
        name->setBuddy(cell);
}

void SetCellText(QLabel* cell, const QString& text) {
    const QString before = cell->text();
    // Unchanged text sends no event, so a repeated poll of the same reading is not announced
    // again.
    if (before == text)
        return;
    cell->setText(text);
    if (QAccessible::isActive()) {
        // The event reports the whole old text replaced by the whole new text, starting at
        // position 0.
        QAccessibleTextUpdateEvent changed(cell, 0, before, text);
        QAccessible::updateAccessibility(&changed);
    }
}

} // namespace companel
