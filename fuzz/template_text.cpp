// Template files of any content through the template parser. Counts stay within the lists,
// every text field stays terminated, and no scale is 0 or beyond single precision.

#include "lanpanel/templates/device_template.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace lanpanel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto tpl = DeviceTemplate::Create();
    int dropped = 0;
    ParseTemplateText(*tpl,
                      QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                      &dropped);
    if (tpl->AnalogueCount > kListSize || tpl->DigitalCount > kListSize ||
        tpl->RelayCount > kListSize || dropped < 0)
        std::abort();
    for (int i = 0; i < tpl->AnalogueCount; ++i) {
        const AnaloguePoint& p = tpl->Analogue[i];
        if (!std::isfinite(p.Scale) || p.Scale == 0.0f)
            std::abort();
        if (!std::memchr(p.Name, 0, kTextField) || !std::memchr(p.Type, 0, kTextField))
            std::abort();
    }
    return 0;
}
