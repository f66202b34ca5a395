// Answers of any length and content to the read-back that follows a confirmed download, for
// both lists: the comparison with what was sent must bound every read by the answer's length.
// The first input byte picks the list and the table's layout; the rest is the answer.

#include "companel/link/requests.h"
#include "companel/polling/download_check.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

using namespace companel;

// Tables whose positions point at the far ends of the block (or past it) and whose options
// name more texts than some rows have.
template <typename Table> std::unique_ptr<Table> StressTable(std::uint8_t layout) {
    auto t = std::make_unique<Table>();
    std::memset(t.get(), 0, sizeof *t);
    t->Start = 100;
    t->Number = static_cast<std::uint16_t>(1 + layout % 123);
    for (std::size_t i = 0; i < kTablePoints; ++i) {
        std::snprintf(t->Name[i], kTextSize, "P%zu", i);
        t->Post[i] = static_cast<std::uint8_t>(layout & 0x80 ? 255 - i : i + 1);
        t->CC2[i] = static_cast<std::uint16_t>(i % 5 == 0 ? 0 : i * 10);
        t->RawValue[i] = static_cast<std::uint16_t>(i * 37);
        if constexpr (std::is_same_v<Table, SettingTable>) {
            t->Max[i] = 0xFFFF;
            t->ValueNmuber[i] = static_cast<std::uint8_t>(i % 3 == 0 ? kMaxChoices : 0);
        }
    }
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t layout = data[0];
    const bool settings = layout & 0x40;
    DownloadCheck check;
    FrameResult download;
    if (settings) {
        const auto table = StressTable<SettingTable>(layout);
        download = BuildSettingDownload(1, *table);
        if (download.Ok())
            check.Expect(download.Request, *table);
    } else {
        const auto table = StressTable<ParameterTable>(layout);
        download = BuildParameterDownload(1, *table);
        if (download.Ok())
            check.Expect(download.Request, *table);
    }
    if (!download.Ok())
        return 0;
    check.Sent(download.Request);
    const records::RelayIdentity relay{QStringLiteral("VKD2950"), {}, QStringLiteral("1"), {}};
    (void)check.Confirmed(settings ? 4 : 3, relay, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    if (check.NextReadBack().empty())
        std::abort(); // a confirmed download is always read back
    // A heap copy of exactly the answer's length, so any read past it is reported.
    const std::size_t length = size - 1;
    std::unique_ptr<std::uint8_t[]> answer(new std::uint8_t[length]);
    std::copy(data + 1, data + size, answer.get());
    const auto outcome = check.ReadBackAnswered(answer.get(), length);
    if (!outcome || outcome->Lines.isEmpty())
        std::abort(); // every answer ends the check with something to say
    return 0;
}
