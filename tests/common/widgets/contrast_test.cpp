#include "common/widgets/contrast.h"

#include <gtest/gtest.h>

namespace {

TEST(Contrast, RatiosOfKnownPairs) {
    EXPECT_NEAR(widgets::ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(widgets::ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(widgets::ContrastRatio(QColor("#777777"), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(widgets::ContrastRatio(QColor("#ff6464"), QColor("#d2defc")), 2.15, 0.01);
}

// A colour that does not read is made darker or lighter just enough, its hue kept; one that
// reads is left alone.
TEST(Contrast, ReadableOnKeepsTheHueAndReachesTheRatio) {
    const struct {
        const char* text;
        const char* background;
        double ratio;
    } cases[] = {
        {"#ff6464", "#d2defc", 4.5}, // a name label in an INI's colours
        {"#bebebe", "#efefef", 4.5}, // grey on light grey: no hue to keep
        {"#3050ff", "#101010", 4.5}, // blue on black: lighter
        {"#1f4e9c", "#ffffff", 4.5}, // reads already
        {"#00ff00", "#777777", 4.5}, // neither side of grey quite reaches it: black or white
    };
    for (const auto& c : cases) {
        const QColor text(c.text);
        const QColor background(c.background);
        const QColor got = widgets::ReadableOn(text, background, c.ratio);
        const double ratio = widgets::ContrastRatio(got, background);
        SCOPED_TRACE(std::string(c.text) + " on " + c.background + " -> " +
                     got.name().toStdString());
        if (widgets::ContrastRatio(text, background) >= c.ratio) {
            EXPECT_EQ(got, text);
            continue;
        }
        if (got == QColor(Qt::black) || got == QColor(Qt::white)) {
            EXPECT_LT(widgets::ContrastRatio(
                          QColor::fromHsl(text.hslHue(), text.hslSaturation(), 0), background),
                      c.ratio);
            continue;
        }
        EXPECT_GE(ratio, c.ratio);
        EXPECT_LT(ratio, c.ratio + 0.6) << "changed no more than needed";
        if (text.hslHue() >= 0) {
            EXPECT_NEAR(got.hslHue(), text.hslHue(), 3);
        }
    }
}

} // namespace
