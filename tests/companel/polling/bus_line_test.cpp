// Several relays on one line: the bus scan's bookkeeping alone, then the core scanning and
// polling a line with four simulated relays on one pseudo-terminal.

#include "common/support/appdir.h"
#include "companel/config/basic_settings.h"
#include "companel/link/port_name.h"
#include "companel/polling/bus_scan.h"
#include "companel/polling/companel_core.h"
#include "companel/polling/decoders.h"
#include "core_folder.h"
#include "locked_recorder.h"
#include "tools/vkd2950-sim/simulator.h"

#include "tests/companel/wait_until.h"
#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <gtest/gtest.h>

using namespace companel;
using namespace companel::test;
using namespace std::chrono_literals;

namespace {

std::vector<int> Addresses(const ScanProgress& p) {
    std::vector<int> out;
    for (const FoundRelay& f : p.found)
        out.push_back(f.address);
    return out;
}

TEST(BusScan, AsksEachAddressOnceAndAnUnclearOneOnceMore) {
    std::vector<ScanProgress> told;
    BusScan scan(5, 8, [&](const ScanProgress& p) { told.push_back(p); });
    std::vector<int> asked;
    // 5 answers, 6 garbles twice, 7 stays silent, 8 garbles but 5 turns up late meanwhile.
    while (const auto a = scan.Next()) {
        asked.push_back(*a);
        FoundRelay relay;
        relay.address = *a;
        switch (*a) {
        case 5:
            scan.Record(*a, BusScan::Outcome::Found, relay);
            break;
        case 7:
            scan.Record(*a, BusScan::Outcome::Silent);
            break;
        case 8:
            if (std::count(asked.begin(), asked.end(), 8) == 1) {
                relay.address = 5;
                relay.version = 99;
                scan.Add(relay);
                scan.Record(8, BusScan::Outcome::Unclear);
            } else {
                scan.Record(8, BusScan::Outcome::Found, relay);
            }
            break;
        default:
            scan.Record(*a, BusScan::Outcome::Unclear);
        }
    }
    // 7 once more as well: 8's garble may have been 7 answering late.
    EXPECT_EQ(asked, (std::vector<int>{5, 6, 7, 8, 6, 7, 8}));
    scan.Finish(false);
    const ScanProgress p = scan.Progress();
    EXPECT_EQ(p.probed, 4);
    EXPECT_EQ(p.total, 4);
    EXPECT_TRUE(p.finished);
    EXPECT_FALSE(p.cancelled);
    EXPECT_EQ(Addresses(p), (std::vector<int>{5, 8})) << "sorted, the late one not twice";
    EXPECT_EQ(p.found[0].version, 99) << "the latest answer of a relay counts";
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(told.back().finished);
    EXPECT_TRUE(scan.WaitFinished(0ms));
    EXPECT_EQ(ScanResultText(p), QStringLiteral("扫描总线完成，找到 2 台装置：地址 5、8"));

    BusScan cancelled(1, 247);
    ASSERT_EQ(cancelled.Next(), std::uint8_t{1});
    cancelled.Record(1, BusScan::Outcome::Silent);
    cancelled.Cancel();
    EXPECT_FALSE(cancelled.Next().has_value());
    cancelled.Finish(false);
    EXPECT_TRUE(cancelled.Progress().cancelled);
    EXPECT_EQ(ScanResultText(cancelled.Progress()),
              QStringLiteral("扫描总线已取消（已扫描 1/247 个地址），未找到装置"));
}

QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}

// Four relays at 1, 2, 7 and 247 share the line reachable as port 3; companel polls address 1.
class BusScanLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(PrepareCoreFolder(dir_.path()));
        std::vector<std::unique_ptr<vkdsim::Device>> relays;
        for (const std::uint8_t a : kRelays) {
            vkdsim::DeviceOptions options;
            options.SignalPeriodSeconds = 0;
            options.Address = a;
            options.Firmware = static_cast<std::uint16_t>(1600 + a);
            QString error;
            relays.push_back(
                vkdsim::LoadDevice(SampleIni(), options, vkdsim::Simulator::NowMs(), &error));
            ASSERT_TRUE(relays.back()) << error.toStdString();
        }
        vkdsim::FaultSettings faults; // paced like the real line
        sim_ = std::make_unique<vkdsim::Simulator>(std::move(relays), faults);
        QString error;
        ASSERT_TRUE(sim_->OpenPty(&error)) << error.toStdString();
        ASSERT_TRUE(sim_->LinkAs(PortLinkFolder() + QStringLiteral("/COM3"), &error))
            << error.toStdString();
        ASSERT_TRUE(sim_->Start());
        core_ = std::make_unique<CompanelCore>(out_);
        core_->State().LoadTables(SampleIni());
        ASSERT_TRUE(core_->Start().portOpened);
        // The start's parameter upload and a first poll of relay 1.
        ASSERT_TRUE(WaitUntil([&] { return core_->State().LinkOk.load() == 1; }));
    }
    void TearDown() override {
        core_.reset();
        sim_.reset();
    }
    static constexpr std::uint8_t kRelays[] = {1, 2, 7, 247};
    QTemporaryDir dir_;
    std::unique_ptr<vkdsim::Simulator> sim_;
    LockedRecorder out_;
    std::unique_ptr<CompanelCore> core_;
};

TEST_F(BusScanLine, FindsExactlyTheRelaysOnTheLineEvenThroughABadAnswer) {
    // Relay 7's first answer is spoiled: the scan asks it once more instead of missing it.
    vkdsim::FaultSettings crc = *sim_->Faults(7);
    crc.Kind = vkdsim::FaultKind::BadCrc;
    crc.Remaining = 1;
    ASSERT_TRUE(sim_->SetFaults(7, crc));

    std::atomic<int> calls{0};
    std::atomic<int> lastProbed{0};
    std::atomic<bool> backwards{false};
    auto scan = core_->ScanBus([&](const ScanProgress& p) {
        ++calls;
        if (p.probed < lastProbed.load())
            backwards = true;
        lastProbed = p.probed;
    });
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(core_->ScanBus(), nullptr) << "one scan at a time";
    ASSERT_TRUE(scan->WaitFinished(300s));
    const ScanProgress p = scan->Progress();
    EXPECT_FALSE(p.cancelled);
    EXPECT_EQ(p.probed, 247);
    EXPECT_EQ(p.total, 247);
    EXPECT_EQ(Addresses(p), (std::vector<int>{1, 2, 7, 247}));
    for (const FoundRelay& f : p.found) {
        EXPECT_EQ(f.model, QStringLiteral("VKD2950"));
        EXPECT_EQ(f.version, 1600 + f.address);
    }
    EXPECT_GE(calls.load(), 247);
    EXPECT_FALSE(backwards.load());
    EXPECT_TRUE(out_.Has(QStringLiteral("status 正在扫描总线（地址 1～247）……")));
    EXPECT_TRUE(WaitUntil([&] {
        return out_.Has(QStringLiteral("status 扫描总线完成，找到 4 台装置：地址 1、2、7、247"));
    }));
    // The engineer's relay is still the one polled, and polling goes on.
    EXPECT_EQ(core_->State().SlaveAddress.load(), 1);
    EXPECT_FALSE(core_->Thread()->Scanning());
    const std::size_t before = sim_->Requests();
    EXPECT_TRUE(WaitUntil([&] { return sim_->Requests() > before + 1; }));
}

TEST_F(BusScanLine, CancelStopsTheScanAndPollingResumes) {
    auto scan = core_->ScanBus();
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return scan->Progress().probed >= 3; }));
    scan->Cancel();
    ASSERT_TRUE(scan->WaitFinished(30s));
    const ScanProgress p = scan->Progress();
    EXPECT_TRUE(p.cancelled);
    EXPECT_LT(p.probed, 247);
    // What was found before the cancel stays.
    std::vector<int> expected;
    QStringList named;
    for (const std::uint8_t a : kRelays)
        if (a <= p.probed) {
            expected.push_back(a);
            named << QString::number(a);
        }
    EXPECT_EQ(Addresses(p), expected);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(WaitUntil([&] {
        return out_.Has(QStringLiteral("status 扫描总线已取消（已扫描 %1/247 个地址），找到 %2 "
                                       "台装置：地址 %3")
                            .arg(p.probed)
                            .arg(expected.size())
                            .arg(named.join(QStringLiteral("、"))));
    }));
    // Polling goes on.
    const std::size_t before = sim_->Requests();
    EXPECT_TRUE(WaitUntil([&] { return sim_->Requests() > before + 1; }));
    // A new scan may start once the old one is done.
    auto again = core_->ScanBus(nullptr, 2, 2);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->WaitFinished(30s));
    EXPECT_EQ(Addresses(again->Progress()), (std::vector<int>{2}));

    // With the port gone no scan turn comes, yet a cancel still ends the scan.
    auto stuck = core_->ScanBus(nullptr, 3, 247);
    ASSERT_NE(stuck, nullptr);
    ASSERT_TRUE(core_->Port().Close());
    stuck->Cancel();
    EXPECT_TRUE(stuck->WaitFinished(30s));
    EXPECT_TRUE(stuck->Progress().cancelled);
}

TEST_F(BusScanLine, PolledInTurnASilentRelayIsMarkedAndFoundAgain) {
    ManagementThread& thread = *core_->Thread();
    auto link = [&](std::uint8_t a) {
        for (const ManagementThread::BusLink& l : thread.BusLinks())
            if (l.address == a)
                return l.link;
        return RelayLink::Unknown;
    };
    auto allOk = [&] {
        for (const std::uint8_t a : kRelays)
            if (link(a) != RelayLink::Ok)
                return false;
        return true;
    };
    vkdsim::FaultSettings silent = *sim_->Faults(7);
    silent.Kind = vkdsim::FaultKind::Silent;
    ASSERT_TRUE(sim_->SetFaults(7, silent));
    thread.SetPolledAddresses({2, 7, 247}); // the selected relay 1 joins by itself
    ASSERT_TRUE(WaitUntil([&] { return link(7) == RelayLink::Down; }, 60s));
    for (const std::uint8_t a : {1, 2, 247})
        EXPECT_EQ(link(a), RelayLink::Ok) << int(a);

    // It answers again and is back within its back-off.
    vkdsim::FaultSettings fine = silent;
    fine.Kind = vkdsim::FaultKind::None;
    ASSERT_TRUE(sim_->SetFaults(7, fine));
    EXPECT_TRUE(WaitUntil(allOk, 60s));

    // What the window shows came from relay 1 alone: each relay reports its own version.
    const QString own = QStringLiteral("version ") + VersionText(1601);
    int shown = 0;
    for (const QString& line : out_.Lines())
        if (line.startsWith(QStringLiteral("version "))) {
            ++shown;
            EXPECT_EQ(line, own);
        }
    EXPECT_GT(shown, 0);
    EXPECT_EQ(core_->State().LinkOk.load(), 1);
}

} // namespace
