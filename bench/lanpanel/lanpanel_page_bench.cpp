// Prints what one interrogation frame costs on the window thread through the real main dialog:
// the engine decodes it, the dialog hands PageUpdate to the pages, the shown page rewrites its
// cells and the window repaints. A relay with 255 analogues and 255 signals, the measurement
// page shown; frames whose values all move, frames where nothing moved, and bursts of frames
// taken in one turn of the event loop.

#include "common/support/gbk.h"
#include "lanpanel/engine/lan_core.h"
#include "lanpanel/ui/main_dialog.h"
#include "lanpanel/ui/prompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace lanpanel;

namespace {

class SilentPrompter : public ui::Prompter {
public:
    void Inform(QWidget*, const QString&, const QString&, MessageIcon) override {}
    bool AskOkCancel(QWidget*, const QString&, const QString&) override { return true; }
};

std::vector<std::uint8_t> Interrogation(int round, bool moving) {
    std::vector<std::uint8_t> f{0x0A, 0x81, 0x09, 0x01, 0xFE, 0xF1, 0x00, 0xFF};
    for (int p = 1; p <= 255; ++p) {
        const float v =
            1.5f * static_cast<float>(p) + (moving ? 0.001f * static_cast<float>(round) : 0);
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        f.insert(f.end(), {0x07, static_cast<std::uint8_t>(p), 0, 0, 0, 0, b[0], b[1], b[2], b[3]});
    }
    for (int p = 1; p <= 255; ++p)
        f.insert(f.end(), {0x08, static_cast<std::uint8_t>(p), 0, 0, 0, 0,
                           static_cast<std::uint8_t>(1 + p % 2)});
    return f;
}

void Settle(QApplication& app) {
    for (int i = 0; i < 3; ++i)
        app.processEvents();
}

// Microseconds per frame: `frames` frames, each followed by a turn of the event loop (or one
// turn after every `batch` frames).
double PerFrame(QApplication& app, ProtocolEngine& engine, int frames, int batch, bool moving,
                int& round) {
    std::vector<std::vector<std::uint8_t>> pre;
    for (int i = 0; i < frames; ++i)
        pre.push_back(Interrogation(++round, moving));
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) {
        engine.FrameArrived(pre[static_cast<std::size_t>(i)].data(),
                            static_cast<int>(pre[static_cast<std::size_t>(i)].size()));
        if ((i + 1) % batch == 0)
            app.processEvents();
    }
    app.processEvents();
    return static_cast<double>(t.nsecsElapsed()) / 1000.0 / frames;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    std::printf("note: built with AddressSanitizer; figures are several times slower than a "
                "release build\n");
#endif
    QTemporaryDir folder;
    LanCore core;
    SilentPrompter prompter;
    ui::MainDialogOptions options;
    options.splash = false;
    options.templateFolder = folder.path(); // empty: the bench brings its own template
    ui::MainDialog dialog(core, prompter, nullptr, options);
    dialog.Initialise();
    auto tpl = DeviceTemplate::Create();
    tpl->Index = 0;
    std::strcpy(tpl->FileName, "BENCH.xml");
    for (int i = 0; i < 255; ++i) {
        AnaloguePoint& a = tpl->Analogue[tpl->AnalogueCount++];
        support::CopyGbkField(a.Name, kTextField, QByteArray("U") + QByteArray::number(i));
        support::CopyGbkField(a.Type, kTextField, "V");
        a.Scale = 1.0f;
        DigitalPoint& d = tpl->Digital[tpl->DigitalCount++];
        support::CopyGbkField(d.Name, kTextField, QByteArray("K") + QByteArray::number(i));
    }
    core.Shared().Templates.push_back(std::move(tpl));
    core.Shared().DeviceAddress = 1;
    dialog.resize(1366, 740);
    dialog.show();
    Settle(app);
    const std::uint8_t ident[] = {0x05, 0x81, 0x08, 0x01, 0xFE, 0x00, 0x00, 'B',  'E',  'N',
                                  'C',  'H',  'V',  '1',  '.',  '0',  '0',  0x12, 0x34, 0x00};
    ProtocolEngine& engine = core.Engine();
    engine.FrameArrived(ident, sizeof ident);
    Settle(app);
    if (!engine.CurrentTemplate()) {
        std::printf("page bench: identification failed, nothing measured\n");
        return 1;
    }
    int round = 0;
    PerFrame(app, engine, 20, 1, true, round); // first fill of every cell, not measured

    // A frame on its own (the relay's usual pace): decoded, the page rewritten and repainted.
    auto alone = [&](const char* what, bool moving) {
        std::vector<double> runs;
        for (int r = 0; r < 15; ++r) {
            QElapsedTimer gap;
            gap.start();
            while (gap.elapsed() < ui::MainDialog::kValueRefreshMs + 20)
                app.processEvents(QEventLoop::AllEvents, 5);
            const auto f = Interrogation(++round, moving);
            QElapsedTimer t;
            t.start();
            engine.FrameArrived(f.data(), static_cast<int>(f.size()));
            for (int i = 0; i < 4; ++i)
                app.processEvents();
            runs.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0);
        }
        std::printf("page: %-52s %8.1f us\n", what, Median(runs));
    };
    alone("a frame alone, all 255 values moved, repainted", true);
    alone("a frame alone, nothing moved", false);

    // As fast as the window thread takes them, one turn of the event loop per frame.
    auto flood = [&](const char* what, int batch, bool moving) {
        std::vector<double> runs;
        for (int r = 0; r < 5; ++r)
            runs.push_back(PerFrame(app, engine, 2000, batch, moving, round));
        const double us = Median(runs);
        std::printf("page: %-52s %8.1f us per frame (%6.0f frames/s)\n", what, us, 1e6 / us);
    };
    flood("flood, one frame per turn, values moved", 1, true);
    flood("flood, one frame per turn, nothing moved", 1, false);
    flood("flood, 20 frames per turn (one read), values moved", 20, true);
    dialog.ShowPage(1);
    Settle(app);
    flood("flood, signals page shown, values moved", 1, true);
    return 0;
}
