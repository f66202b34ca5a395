// Prints how long parsing a template takes as the file grows, up to 5 MB: the time must grow
// with the size, not with its square. Each file repeats real entries (most of them past the
// 255 a list holds, which are only counted).

#include "lanpanel/templates/device_template.h"

#include <chrono>
#include <cstdio>

using namespace lanpanel;

int main() {
    const QByteArray unit = "    Analogue( name=Ia type=A cc2=0.001 )\r\n"
                            "    Digital( name=\"断路器位置\" measure=1 )\r\n"
                            "    Relay( name=\"遥控分闸\" type=YK )\r\n";
    for (int megabytes : {1, 2, 5}) {
        QByteArray text;
        text.reserve(megabytes * 1024 * 1024 + unit.size());
        while (text.size() < megabytes * 1024 * 1024)
            text += unit;
        double best = 1e30;
        int dropped = 0;
        for (int round = 0; round < 3; ++round) {
            auto tpl = DeviceTemplate::Create();
            const auto start = std::chrono::steady_clock::now();
            ParseTemplateText(*tpl, text, &dropped);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        std::printf("template of %d MB (%d entries beyond the lists): %.3f s\n", megabytes, dropped,
                    best);
    }
    return 0;
}
