#pragma once
// What the tests that run lanpanel against the simulator share: the sample templates, a free
// loopback port for the beacon, and the simulator's options for shortened timings.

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
