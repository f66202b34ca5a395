// Where two tables differ, as the lists would show it: each side with its own description,
// rows only one side has, and values that differ past the decimals shown.

#include "companel/config/table_values.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace companel {
namespace {

std::unique_ptr<SettingTable> Settings(std::uint16_t number) {
    auto s = std::make_unique<SettingTable>();
    std::memset(s.get(), 0, sizeof *s);
    s->Number = number;
    for (std::size_t i = 0; i < kTablePoints; ++i) {
        s->CC2[i] = 100;
        s->RawValue[i] = 100;
    }
    return s;
}

TEST(TableValues, SettingDifferencesAsEachTableShowsIt) {
    auto file = Settings(3);
    auto now = Settings(4);
    std::strcpy(now->Name[1], "I1");
    now->RawValue[1] = 250;
    // Same text "1.234", different raw values: still a difference.
    file->CC2[2] = now->CC2[2] = 10000;
    file->RawValue[2] = 12344;
    now->RawValue[2] = 12341;
    now->RawValue[3] = kNoValue;
    const auto d = SettingDifferences(*file, *now);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].Name, QStringLiteral("I1"));
    EXPECT_EQ(d[0].Before, QStringLiteral("1.00"));
    EXPECT_EQ(d[0].After, QStringLiteral("2.50"));
    EXPECT_EQ(d[1].Before, d[1].After);
    EXPECT_EQ(d[1].Name, QStringLiteral("定值3")); // no name in the table
    EXPECT_EQ(d[2].Before, QStringLiteral("（无此项）"));
    EXPECT_EQ(d[2].After, QStringLiteral("无"));
}

TEST(TableValues, ParameterDifferencesAndOptionTexts) {
    auto before = std::make_unique<ParameterTable>();
    std::memset(before.get(), 0, sizeof *before);
    before->Number = 5;
    auto after = std::make_unique<ParameterTable>(*before);
    after->Number = 4;
    after->RawValue[4 - 1] = 19200;
    const auto d = ParameterDifferences(*before, *after);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].List, QStringLiteral("参数"));
    EXPECT_EQ(d[0].After, QStringLiteral("19200"));
    EXPECT_EQ(d[1].After, QStringLiteral("（无此项）"));

    auto s = Settings(1);
    s->ValueNmuber[0] = 2;
    std::strcpy(s->ValueDescribe[0][1], "ON");
    EXPECT_EQ(SettingValueText(*s, 0, 1), QStringLiteral("ON"));
    EXPECT_EQ(SettingValueText(*s, 0, 7), QStringLiteral("7")); // no text of its own
    EXPECT_EQ(SettingValueText(*s, 0, kNoValue), QString());
}

} // namespace
} // namespace companel
