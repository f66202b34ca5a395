#include "common/support/leading_number.h"

#include <gtest/gtest.h>
#include <utility>

namespace {

// The grammar itself is shown through lanpanel's cell reader, which cuts the text to its field
// first; here what the rule adds of its own.
TEST(LeadingNumber, ReadsTheWholeTextAndOnlyFiniteDecimals) {
    const std::pair<const char*, double> cases[] = {
        {"5.5kV", 5.5}, {"1234567890123456789999999", 1234567890123456789999999.0},
        {".", 0.0},     {"0x10", 0.0},
        {"1e999", 0.0}, {"inf", 0.0},
        {"nan", 0.0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(support::LeadingNumber(QString::fromUtf8(text)), value) << text;
}

} // namespace
