// Profile files of any content: reading, the lookups the programs make, and writing one key
// back into the same bytes, which must then read back as written.

#include "common/support/profile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const support::Profile p = support::Profile::FromBytes(content);
    for (const char* section : {"YC", "Device", "yc", ""})
        for (const char* key : {"Number", "1.Name", "LastDevIP1", "1.1.ValueDescribe"}) {
            (void)p.ReadInt(section, key, 7);
            (void)p.ReadString(section, key, "def", 32);
            (void)p.Value(section, key);
        }
    (void)support::Profile::ParseInt(content, -1);
    (void)support::Profile::Fold(content.left(256));

    const QByteArray written = support::Profile::WriteString(content, "Device", "LastDevRTU", "42");
    if (support::Profile::FromBytes(written).ReadInt("Device", "LastDevRTU", 0) != 42)
        std::abort(); // a write that does not read back
    return 0;
}
