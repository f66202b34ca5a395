#pragma once
// What the tests that run lanpanel against the simulator share: the sample templates, a free
// loopback port for the beacon, and the simulator's options for shortened timings.

#include "lanpanel/templates/shared_state.h"
#include "tools/pq4820-sim/sim_client.h"

#include <QHostAddress>
#include <QString>
#include <QUdpSocket>

namespace lanpanel::testing {

inline const QString kSampleTemplates =
    QStringLiteral(RELAY_SOURCE_DIR "/resources/lanpanel/模板文件");

inline quint16 FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Ports a test server binds: an ephemeral TCP port on loopback only, the beacon to `udpPort`.
inline LinkPorts LoopbackPorts(quint16 udpPort) {
    LinkPorts ports;
    ports.TcpPort = 0;
    ports.UdpPort = udpPort;
    ports.LoopbackOnly = true;
    return ports;
}

// The engine's timer every 5 ms and a poll every 60 ms, the beacon every 100 ms: a test sees in
// a second what the program does in minutes.
inline Timing FastTiming() {
    Timing fast;
    fast.EngineTimerMs = 5;
    fast.TicksPerPoll = 12;
    fast.BeaconMs = 100;
    return fast;
}

// A relay that calls `port`, answers quickly, changes nothing of its own accord, calls again
// soon after a refusal and listens for no beacon.
inline pq4820sim::ClientOptions QuickRelay(quint16 port, pq4820sim::Faults faults = {}) {
    pq4820sim::ClientOptions options;
    options.port = port;
    options.udpPort = 0;
    options.spontaneousSec = 0;
    options.frameGapMs = 25;
    options.retryMs = 100;
    options.faults = faults;
    return options;
}

} // namespace lanpanel::testing
