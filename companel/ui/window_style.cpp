/*
 * Sets companel's shared look: registers the compiled-in resources so the ":/companel/" icon paths
 * resolve, puts the dialog colours into the application palette, builds a CJK font and colours
 * single widgets. The contrast helpers pass through to the common widgets code, using the
 * program's least contrast. InitCompanelResources has to run before any icon is loaded.
 */
#include "companel/ui/window_style.h"

#include "common/widgets/contrast.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

// Kept at global scope, because Q_INIT_RESOURCE declares the resource's init function and cannot
// be used inside a namespace.
static void InitCompanelQrc() {
    Q_INIT_RESOURCE(companel);
}

namespace companel {

void InitCompanelResources() {
    InitCompanelQrc();
}

void ApplyProgramColours(QApplication& app) {
    QPalette p = app.palette();
    p.setColor(QPalette::Window, DialogBackground());
    p.setColor(QPalette::WindowText, DialogText());
    app.setPalette(p);
}

QFont SongFont(int points) {
    QFont f;
    // The first family that is installed wins; the rest keep Chinese readable elsewhere.
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPointSize(points);
    return f;
}

QIcon ProgramIcon() {
    return QIcon(QStringLiteral(":/companel/companel.svg"));
}

QIcon MonitorIconA() {
    return QIcon(QStringLiteral(":/companel/monitor_a.svg"));
}

QIcon MonitorIconB() {
    return QIcon(QStringLiteral(":/companel/monitor_b.svg"));
}

void Colourise(QWidget* widget, const QColor& text, const QColor& background) {
    QPalette p = widget->palette();
    // Both roles of each pair are set: labels draw with WindowText and Window, input fields with
    // Text and Base.
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    widget->setPalette(p);
    // Without this, most widgets never paint their Window colour, and the background stays
    // unchanged.
    widget->setAutoFillBackground(true);
}

double ContrastRatio(const QColor& a, const QColor& b) {
    return widgets::ContrastRatio(a, b);
}

QColor ReadableTextColour(const QColor& text, const QColor& background) {
    return widgets::ReadableOn(text, background, kLeastContrast);
}

} // namespace companel
