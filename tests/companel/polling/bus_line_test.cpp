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
#include "sim_bus_line.h"

#include "common/support/gbk.h"
#include "tests/companel/wait_until.h"
#include <QDir>
#include <QTemporaryDir>
#include <map>
#include <mutex>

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

// Four relays at 1, 2, 7 and 247 share the line reachable as port 3; companel polls address 1.
class BusScanLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(PrepareCoreFolder(dir_.path()));
        ASSERT_TRUE(StartBusLine(sim_, PortLinkFolder() + QStringLiteral("/COM3")));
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
    for (const std::uint8_t a : kBusRelays)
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
        for (const std::uint8_t a : kBusRelays)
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

    // While it is silent every round still asks each answering relay once, and the silent
    // one at most once: a round costs at most one answer wait more than without it.
    std::mutex polledMutex;
    std::vector<int> polled; // addresses of the polls on the line, in order
    sim_->SetLogger([&](const QString& line) {
        const QStringList bytes = line.mid(3).split(QLatin1Char(' '));
        if (line.startsWith(QStringLiteral("<- ")) && bytes.size() > 1 &&
            bytes[1] == QStringLiteral("03")) {
            std::lock_guard<std::mutex> lock(polledMutex);
            polled.push_back(bytes[0].toInt(nullptr, 16));
        }
    });
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(polledMutex);
            return std::count(polled.begin(), polled.end(), 2) >= 8;
        },
        120s));
    sim_->SetLogger(nullptr);
    {
        std::lock_guard<std::mutex> lock(polledMutex);
        const auto first = std::find(polled.begin(), polled.end(), 2);
        const auto last = std::find(polled.rbegin(), polled.rend(), 2).base() - 1;
        std::map<int, int> between;
        for (auto it = first + 1; it <= last; ++it) {
            if (*it != 2) {
                ++between[*it];
                continue;
            }
            EXPECT_EQ(between[1], 1);
            EXPECT_EQ(between[247], 1);
            EXPECT_LE(between[7], 1);
            between.clear();
        }
    }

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

std::size_t SignalIndex(CompanelState& state, const QString& part) {
    return state.WithTables([&](const PointTables& t) {
        for (std::size_t i = 0; i < t.Signals.Number; ++i)
            if (support::FieldText(t.Signals.Name[i], kTextSize).contains(part))
                return i;
        return std::size_t{kTablePoints};
    });
}

struct Yes : DownloadAsker {
    std::vector<DownloadQuestion> asked;
    bool ConfirmDownload(const DownloadQuestion& q) override {
        asked.push_back(q);
        return true;
    }
};

// The selected relay is the only one whose values are shown and the only one operated; every
// ticked relay's accident and trip inputs are watched from its own answers.
TEST_F(BusScanLine, ValuesAndOperationsReachTheSelectedRelayOnly) {
    CompanelCore& core = *core_;
    CompanelState& state = core.State();
    const std::size_t trip = SignalIndex(state, QStringLiteral("重瓦斯跳闸"));
    const std::size_t closed = SignalIndex(state, QStringLiteral("高压侧断路器合位"));
    ASSERT_LT(trip, kTablePoints);
    ASSERT_LT(closed, kTablePoints);
    auto simSignal = [&](std::uint8_t a, std::size_t i) {
        bool on = false;
        sim_->WithRelay(a, [&](vkdsim::Device& d) { on = d.Signal(i); });
        return on;
    };
    for (const std::uint8_t a : {2, 7})
        sim_->WithRelay(a, [&](vkdsim::Device& d) { d.SetSignal(trip, true); });
    sim_->WithRelay(7, [](vkdsim::Device& d) { d.SetAccidentHeld(true); });

    core.SetPolledAddresses({1, 2, 7, 247});
    auto relay = [&](std::uint8_t a) {
        for (const CompanelCore::BusRelay& r : core.BusRelays())
            if (r.address == a)
                return std::optional<CompanelCore::BusRelay>(r);
        return std::optional<CompanelCore::BusRelay>();
    };
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::uint8_t a : kBusRelays)
            if (!relay(a) || !relay(a)->alarms.read)
                return false;
        return true;
    }));
    for (const std::uint8_t a : kBusRelays) {
        EXPECT_EQ(relay(a)->version, BusRelayVersion(a)) << int(a);
        EXPECT_EQ(relay(a)->alarms.trip.isEmpty(), a != 2 && a != 7) << int(a);
        EXPECT_EQ(relay(a)->alarms.accident.isEmpty(), a != 7) << int(a);
    }
    EXPECT_EQ(relay(7)->alarms.accident, QStringList{QStringLiteral("35kV事故总")});
    EXPECT_EQ(relay(2)->alarms.trip, QStringList{QStringLiteral("重瓦斯跳闸")});

    // Relay 1's settings are in the list when relay 2 is chosen: none of them may be taken
    // for relay 2's, neither to show nor to write.
    core.UploadSettings();
    ASSERT_TRUE(WaitUntil([&] { return out_.Has(QStringLiteral("status 上装所有定值成功!")); }));
    ASSERT_NE(state.HardwareInfoCopy()[0], 0xFF) << "relay 1's ID, from the start's upload";
    core.UploadEvents();
    ASSERT_TRUE(WaitUntil([&] { return core.Events().BatchCounter() >= 1; }));
    ASSERT_TRUE(core.SelectRelay(2));
    const QString switched = QStringLiteral("status 已切换到装置 VKD2950（地址 2），等待其应答。");
    ASSERT_TRUE(WaitUntil([&] { return out_.Has(switched); }));
    EXPECT_TRUE(out_.Has(QStringLiteral("status 已切换装置，事件记录上装停止。")));
    EXPECT_TRUE(core.Events().Text().isEmpty());
    EXPECT_EQ(state.HardwareInfoCopy()[0], 0xFF);
    EXPECT_EQ(state.WithTables([](const PointTables& t) { return t.Settings.RawValue[0]; }),
              kNoValue);
    EXPECT_FALSE(state.Downloads.LastRead(DownloadList::Settings).has_value());
    Yes yes;
    const CommandOutcome refused = core.DownloadSettings(&yes);
    EXPECT_FALSE(refused.Queued);
    EXPECT_FALSE(refused.UploadFirst.isEmpty());
    EXPECT_TRUE(yes.asked.empty());

    // From the switch on, the window shows relay 2 (its version) and nothing of relay 1.
    const QString own = QStringLiteral("version ") + VersionText(BusRelayVersion(2));
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList l = out_.Lines();
        return l.lastIndexOf(own) > l.indexOf(switched);
    }));
    {
        const QStringList l = out_.Lines();
        for (int i = static_cast<int>(l.indexOf(switched)); i < l.size(); ++i) {
            if (l[i].startsWith(QStringLiteral("version ")) && l[i] != QStringLiteral("version ")) {
                EXPECT_EQ(l[i], own);
            }
        }
    }

    // 信号复归 and 出口2 (high side open) reach relay 2 alone.
    ASSERT_TRUE(WaitUntil([&] { return !core.Busy(); }));
    ASSERT_TRUE(core.Operate(Operation::SignalReset));
    ASSERT_TRUE(WaitUntil([&] { return !simSignal(2, trip); }));
    EXPECT_TRUE(simSignal(7, trip));
    ASSERT_TRUE(WaitUntil([&] { return !core.Busy(); }));
    ASSERT_TRUE(core.Operate(Operation::HighSideOpen));
    ASSERT_TRUE(WaitUntil([&] { return !simSignal(2, closed); }));
    for (const std::uint8_t a : {1, 7, 247})
        EXPECT_TRUE(simSignal(a, closed)) << int(a);
    // The watch of the other relays goes on: relay 7 still shows its trip.
    ASSERT_TRUE(WaitUntil([&] { return relay(2)->alarms.trip.isEmpty(); }));
    EXPECT_FALSE(relay(7)->alarms.trip.isEmpty());

    // A settings download, asked about naming relay 2, is written to relay 2 alone.
    ASSERT_TRUE(WaitUntil([&] { return !core.Busy(); }));
    core.UploadSettings();
    ASSERT_TRUE(WaitUntil([&] {
        return out_.Count(QStringLiteral("status 上装所有定值成功!")) == 2 && !core.Busy();
    }));
    auto settings = [&](std::uint8_t a) {
        std::vector<std::uint16_t> values;
        sim_->WithRelay(a, [&](vkdsim::Device& d) {
            const SettingTable& s = d.Tables().Settings;
            for (std::uint16_t r = 0; r < s.Number; ++r)
                values.push_back(
                    d.ReadRegister(s.Start + r, vkdsim::Simulator::NowMs()).value_or(0));
        });
        return values;
    };
    const auto before1 = settings(1);
    const auto before2 = settings(2);
    const auto before7 = settings(7);
    const std::uint16_t meant = static_cast<std::uint16_t>(before2.at(0) + 1);
    state.WithTables([&](PointTables& t) { t.Settings.RawValue[0] = meant; });
    const CommandOutcome download = core.DownloadSettings(&yes);
    ASSERT_TRUE(download.Queued) << download.Notice.toStdString();
    ASSERT_EQ(yes.asked.size(), 1u);
    EXPECT_EQ(yes.asked[0].Relay, QStringLiteral("VKD2950（地址 2）"));
    EXPECT_TRUE(yes.asked[0].Text().contains(QStringLiteral("VKD2950（地址 2）")));
    ASSERT_TRUE(WaitUntil([&] { return settings(2).at(0) == meant; }));
    EXPECT_EQ(settings(1), before1);
    EXPECT_EQ(settings(7), before7);
}

} // namespace
