// Project files: a valid image with the input written over it at a place the input chooses,
// and cut short when the input says so. A refused image must leave the tables as they were; a
// taken one must keep every count inside its table.

#include "companel/config/project_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace companel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    static SettingTable* settings = new SettingTable();
    static ParameterTable* parameters = new ParameterTable();
    static const QByteArray base = ProjectImage(*settings, *parameters);
    QByteArray image = base;
    const std::size_t offset = (data[0] | (data[1] << 8) | (data[2] << 16)) % kProjectFileSize;
    const bool cut = (data[3] & 0x80) != 0;
    const std::size_t n = std::min(size - 4, kProjectFileSize - offset);
    std::memcpy(image.data() + offset, data + 4, n);
    if (cut)
        image.truncate(static_cast<int>(offset));

    const QByteArray before = ProjectImage(*settings, *parameters);
    QString error;
    if (ReadProjectImage(image, *settings, *parameters, &error)) {
        if (settings->Number > kTablePoints || parameters->Number > kTablePoints)
            std::abort();
        for (std::size_t i = 0; i < settings->Number; ++i)
            if (settings->ValueNmuber[i] > kMaxChoices)
                std::abort();
    } else if (ProjectImage(*settings, *parameters) != before || error.isEmpty()) {
        std::abort(); // a refusal changed the tables or gave no reason
    }
    return 0;
}
