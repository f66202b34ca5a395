#include "common/widgets/contrast.h"

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

double Luminance(const QColor& c) {
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

QColor WithLightness(const QColor& hsl, int lightness) {
    return QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness, hsl.alpha()).toRgb();
}

// The lightness between `from` (which does not read) and `to` (which does) nearest to `from`
// that still reads; lightness changes luminance monotonically for a fixed hue and saturation.
int Search(const QColor& hsl, const QColor& background, double minRatio, int from, int to) {
    while (std::abs(to - from) > 1) {
        const int mid = (from + to) / 2;
        if (ContrastRatio(WithLightness(hsl, mid), background) >= minRatio)
            to = mid;
        else
            from = mid;
    }
    return to;
}

} // namespace

double ContrastRatio(QColor a, QColor b) {
    const double la = Luminance(a.toRgb());
    const double lb = Luminance(b.toRgb());
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(QColor text, QColor background, double minRatio) {
    if (ContrastRatio(text, background) >= minRatio)
        return text;
    const QColor hsl = text.toHsl();
    const int lightness = hsl.lightness();
    const bool darkerReads = ContrastRatio(WithLightness(hsl, 0), background) >= minRatio;
    const bool lighterReads = ContrastRatio(WithLightness(hsl, 255), background) >= minRatio;
    // On a light background darker text is what the eye expects; on a dark one, lighter.
    const bool lightBackground = Luminance(background.toRgb()) >= 0.18;
    if (darkerReads && (lightBackground || !lighterReads))
        return WithLightness(hsl, Search(hsl, background, minRatio, lightness, 0));
    if (lighterReads)
        return WithLightness(hsl, Search(hsl, background, minRatio, lightness, 255));
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

} // namespace widgets
