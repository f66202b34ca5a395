// Reads from the relay, as the server hands them over, into the lanpanel protocol engine.
// The input is a run of reads, each a 16-bit little-endian length followed by that many bytes
// (cut to what is left); the engine keeps its state from one read to the next, so joined
// frames, nested records and decoding into an identified template are all reached.

#include "lanpanel/engine/protocol_engine.h"
#include "lanpanel/engine/settings_check.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace lanpanel;

class AcceptingLink : public DeviceLink {
public:
    bool DeviceConnected() const override { return true; }
    bool SendToDevice(const std::uint8_t*, std::uint16_t) override { return true; }
};

struct World {
    SharedState shared;
    AcceptingLink link;
    // The read-back check listens as in the program, comparing another zone on the side, so
    // the settings values it takes from answers are read here too.
    std::unique_ptr<SettingsCheck> check;
    QTemporaryDir records;
    // Declared after the check: the engine goes first.
    std::unique_ptr<ProtocolEngine> engine;

    World() {
        // The shipped templates, and one model "ABCDE" whose every list is full, so that any
        // entry number a record names has a place.
        ScanTemplates(shared.Templates,
                      QStringLiteral(RELAY_SOURCE_DIR "/resources/lanpanel/模板文件"), nullptr);
        auto full = DeviceTemplate::Create();
        full->Index = static_cast<std::int32_t>(shared.Templates.size());
        std::strcpy(full->FileName, "ABCDE.xml");
        full->AnalogueCount = full->DigitalCount = full->PlateCount = kListSize;
        full->SettingCount = full->ProtectionCount = full->RelayCount = kListSize;
        for (int i = 0; i < kListSize; ++i) {
            full->Analogue[i].Scale = 1.0f;
            full->Setting[i].Factor = 1.0f;
            full->Setting[i].DataType = static_cast<std::uint8_t>(i % 8);
            full->Protection[i].Factor = 1.0f;
        }
        shared.Templates.push_back(std::move(full));
    }
    // A fresh engine for every input, so that a held partial frame does not carry over.
    void Restart() {
        engine.reset();
        check = std::make_unique<SettingsCheck>();
        check->SetRecordFolder(records.path());
        shared.DeviceAddress = 5;
        shared.SelectedTemplateIndex = kNoTemplate;
        Timing slow;
        slow.EngineTimerMs = 3600 * 1000; // ticks are driven from the input
        engine = std::make_unique<ProtocolEngine>(shared, slow);
        engine->SetLink(&link);
        engine->SetSettingsCheck(check.get());
        check->RequestZone(3);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    world.Restart();
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t n = data[at] | (data[at + 1] << 8);
        at += 2;
        if (n == 0) { // a zero length stands for one poll tick
            world.engine->PollTick();
            continue;
        }
        n = std::min({n, size - at, static_cast<std::size_t>(kFrameBuffer - 1)});
        if (n == 0)
            break;
        // Each read in its own buffer of exactly its length.
        std::unique_ptr<std::uint8_t[]> read(new std::uint8_t[n]);
        std::memcpy(read.get(), data + at, n);
        world.engine->FrameArrived(read.get(), static_cast<int>(n));
        at += n;
    }
    return 0;
}
