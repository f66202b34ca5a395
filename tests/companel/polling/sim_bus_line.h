#pragma once
// Four simulated relays at 1, 2, 7 and 247 sharing one line (a pseudo-terminal), each with its
// own version 1600 + address, inputs that change only when told and the pace of a real line.

#include "tools/vkd2950-sim/simulator.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace companel::test {

inline QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}

constexpr std::uint8_t kBusRelays[] = {1, 2, 7, 247};

inline std::uint16_t BusRelayVersion(std::uint8_t address) {
    return static_cast<std::uint16_t>(1600 + address);
}

// The line reachable at `linkPath` (a port link of the program folder); started.
inline ::testing::AssertionResult StartBusLine(std::unique_ptr<vkdsim::Simulator>& sim,
                                               const QString& linkPath) {
    std::vector<std::unique_ptr<vkdsim::Device>> relays;
    for (const std::uint8_t a : kBusRelays) {
        vkdsim::DeviceOptions options;
        options.SignalPeriodSeconds = 0;
        options.Address = a;
        options.Firmware = BusRelayVersion(a);
        QString error;
        relays.push_back(
            vkdsim::LoadDevice(SampleIni(), options, vkdsim::Simulator::NowMs(), &error));
        if (!relays.back())
            return ::testing::AssertionFailure() << error.toStdString();
    }
    vkdsim::FaultSettings faults; // paced like the real line
    sim = std::make_unique<vkdsim::Simulator>(std::move(relays), faults);
    QString error;
    if (!sim->OpenPty(&error) || !sim->LinkAs(linkPath, &error))
        return ::testing::AssertionFailure() << error.toStdString();
    if (!sim->Start())
        return ::testing::AssertionFailure() << "the simulated line did not start";
    return ::testing::AssertionSuccess();
}

} // namespace companel::test
