#include "common/support/leading_number.h"

#include <gtest/gtest.h>
#include <utility>

namespace {

TEST(LeadingNumber, ReadsTheDecimalPrefixAsStrtodDoes) {
    const std::pair<const char*, double> cases[] = {
        {"5.5kV", 5.5},
        {"abc", 0.0},
        {"", 0.0},
        {" -3e2", -300.0},
        {"+7.", 7.0},
        {".5", 0.5},
        {"1e", 1.0},
        {"2e+", 2.0},
        {"1,5", 1.0},
        {"-", 0.0},
        {"\t 42", 42.0},
        {"- 1", 0.0},
        {"0.125e1x", 1.25},
        {".", 0.0},
        {"0x10", 0.0},
        // No cut of its own: a caller whose field is shorter cuts the text first.
        {"1234567890123456789999999", 1234567890123456789999999.0},
        // Too large for a double, and words a C library would read as special values.
        {"1e999", 0.0},
        {"inf", 0.0},
        {"nan", 0.0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(support::LeadingNumber(QString::fromUtf8(text)), value) << text;
}

} // namespace
