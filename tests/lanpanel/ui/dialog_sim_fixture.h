#pragma once
// The real main dialog, shown and started on a loopback port of its own, with the relay
// simulator calling it: the set-up of the tests that drive pages against a relay.

#include "../loopback_setup.h"
#include "../sim_thread.h"
#include "common/support/appdir.h"
#include "lanpanel/engine/lan_core.h"
#include "lanpanel/ui/ip_address_edit.h"
#include "lanpanel/ui/main_dialog.h"
#include "page_fixture.h"
#include "tools/pq4820-sim/sim_client.h"

#include <QLineEdit>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace lanpanel::testing {

class DialogWithSimulator : public ::testing::Test {
protected:
    QTemporaryDir appDir;
    std::unique_ptr<LanCore> core;
    ScriptedPrompter prompter;
    std::unique_ptr<ui::MainDialog> dialog;
    std::unique_ptr<SimThread> sim;

    // Shortened timings: a poll every 60 ms, the simulator 25 ms between frames.
    void SetUp() override {
        support::SetAppDir(appDir.path());
        core = std::make_unique<LanCore>(lanpanel::testing::LoopbackPorts(0),
                                         lanpanel::testing::FastTiming());
        ui::MainDialogOptions options;
        options.splash = false;
        options.templateFolder = QStringLiteral(RELAY_SOURCE_DIR "/resources/lanpanel/模板文件");
        dialog = std::make_unique<ui::MainDialog>(*core, prompter, nullptr, options);
        dialog->Initialise();
        dialog->show();
        for (int i = 0; i < 4; ++i)
            dialog->AddressEdit()->Field(i)->setText(i == 0 ? "127" : i == 3 ? "1" : "0");
        dialog->RtuBox()->setText(QStringLiteral("1"));
        dialog->StartButton()->click();

        pq4820sim::ClientOptions client;
        client.port = core->Server()->ServerPort();
        client.udpPort = 0;
        client.spontaneousSec = 0;
        client.frameGapMs = 25;
        client.retryMs = 100;
        sim = std::make_unique<SimThread>(pq4820sim::RelayModel::Options{}, client);
        ASSERT_TRUE(sim->Start());
    }
    void TearDown() override {
        sim.reset();
        dialog.reset();
        core.reset();
    }

    template <typename Fn> auto Relay(Fn fn) { return sim->get()->Inspect(fn); }
    // A value as the pages show it.
    static QString Shown(float v) { return QString::asprintf("%.2f", static_cast<double>(v)); }
};

} // namespace lanpanel::testing
