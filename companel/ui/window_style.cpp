#include "companel/ui/window_style.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <cmath>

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
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

namespace {
double Luminance(const QColor& c) {
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}
} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableTextColour(const QColor& text, const QColor& background) {
    if (ContrastRatio(text, background) >= kLeastContrast)
        return text;
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const bool darker = ContrastRatio(black, background) >= ContrastRatio(white, background);
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    float alpha = 1;
    text.toHsl().getHslF(&hue, &saturation, &lightness, &alpha);
    // Lightness steps of one in 255: the first that reads keeps the colour closest to the one
    // chosen. One of the two ends always reads (at least 4.58:1 on any background).
    constexpr int kSteps = 255;
    const int from = static_cast<int>(std::lround(lightness * kSteps));
    for (int l = from; darker ? l >= 0 : l <= kSteps; l += darker ? -1 : 1) {
        const QColor candidate =
            QColor::fromHslF(hue, saturation, static_cast<float>(l) / kSteps).toRgb();
        if (ContrastRatio(candidate, background) >= kLeastContrast)
            return candidate;
    }
    return darker ? black : white;
}

} // namespace companel
