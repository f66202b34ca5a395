#pragma once
// A line-up: several relays played at once, as the bays of a switchboard all calling the same
// maintenance PC. Each calls from a loopback address of its own (127.0.0.x: Linux routes the
// whole of 127/8 to the loopback interface) and has its own model, station address, values and
// beacon port, so a server tells them apart the way it tells real relays apart.

#include "sim_client.h"

#include <QByteArrayList>
#include <QList>
#include <QString>
#include <vector>

namespace pq4820sim {

struct LineupOptions {
    int relays = 1;
    QHostAddress from;       // the first relay's address (null: 127.0.0.1), the next ones follow
    QByteArrayList models;   // taken in turn; empty: the models of the sample templates in turn
    QList<int> faultyRelays; // relays (1-based) the faults apply to; empty: every relay
};

struct LineupRelay {
    int number = 1; // 1-based, as typed commands address it
    RelayModel::Options relay;
    ClientOptions client;
};

// The models of the templates lanpanel ships: a line unit and a bus voltage unit.
QByteArrayList SampleModels();

// `relays` relays from the one relay `relay`/`client` describes: relay k (0-based) calls from
// the first address plus k, has station address relay.address + k, the k-th model, the load of
// bay k, and the faults of `client` when it is one of the faulty relays. False, with `reason`,
// when the addresses run out of 127.0.0.1..254 or the station addresses past 255.
bool PlanLineup(const LineupOptions& lineup, const RelayModel::Options& relay,
                const ClientOptions& client, std::vector<LineupRelay>* out, QString* reason);

// A typed command may start with "@N " to address relay N only; without it, it goes to every
// relay. Fills `targets` (0-based) and `command` (the rest); false, with `reason`, for a relay
// that is not there or a prefix without a command.
bool AddressedCommand(const QString& text, int relays, std::vector<int>* targets, QString* command,
                      QString* reason);

} // namespace pq4820sim
