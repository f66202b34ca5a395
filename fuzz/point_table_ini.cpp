// Point-table INI files of any content through the profile reader and the point-table loader.
// Whatever the file says, every count must end up inside its array.

#include "companel/config/point_table_loader.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto tables = std::make_unique<companel::PointTables>();
    const support::Profile profile = support::Profile::FromBytes(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    (void)companel::LoadPointTables(profile, *tables);
    const companel::PointTables& t = *tables;
    if (t.Telemetry.Number > companel::kTablePoints || t.Signals.Number > companel::kTablePoints ||
        t.Parameters.Number > companel::kTablePoints ||
        t.Settings.Number > companel::kTablePoints ||
        t.Telemetry.AskNumber > companel::kMaxAskNumber)
        std::abort();
    for (std::size_t i = 0; i < companel::kTablePoints; ++i)
        if (t.Settings.ValueNmuber[i] > companel::kMaxChoices)
            std::abort();
    return 0;
}
