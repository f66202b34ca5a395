/*
 * Plans a line-up of simulated relays from one relay's options and splits typed commands by relay.
 * PlanLineup first checks that the loopback addresses and station addresses both fit, then gives
 * relay k the base address plus k, station address plus k, the models in turn and bay k.
 * AddressedCommand turns an "@N" prefix into one 0-based target, or addresses every relay when
 * there is no prefix.
 */
#include "lineup.h"

#include <QRegularExpression>

namespace pq4820sim {

QByteArrayList SampleModels() {
    return {QByteArrayLiteral("48-21"), QByteArrayLiteral("48-22")};
}

bool PlanLineup(const LineupOptions& lineup, const RelayModel::Options& relay,
                const ClientOptions& client, std::vector<LineupRelay>* out, QString* reason) {
    out->clear();
    if (lineup.relays < 1) {
        *reason = QStringLiteral("装置数至少为 1");
        return false;
    }
    const QHostAddress first =
        lineup.from.isNull() ? QHostAddress(QHostAddress::LocalHost) : lineup.from;
    bool v4 = false;
    const quint32 base = first.toIPv4Address(&v4);
    const quint32 lastOctet = base & 0xFF;
    if (!v4 || !first.isLoopback() || lastOctet == 0 ||
        lastOctet + static_cast<quint32>(lineup.relays) - 1 > 254) {
        *reason = QStringLiteral("%1 台装置从 %2 起的地址超出了 127.0.0.1–127.0.0.254")
                      .arg(lineup.relays)
                      .arg(first.toString());
        return false;
    }
    if (relay.address + lineup.relays - 1 > 255) {
        *reason = QStringLiteral("%1 台装置从站地址 %2 起超出了 255")
                      .arg(lineup.relays)
                      .arg(relay.address);
        return false;
    }
    const QByteArrayList models = lineup.models.isEmpty() ? SampleModels() : lineup.models;
    for (int k = 0; k < lineup.relays; ++k) {
        LineupRelay r;
        r.number = k + 1;
        r.relay = relay;
        // The check above keeps this sum at 255 or less, so the narrowing loses nothing.
        r.relay.address = static_cast<std::uint8_t>(relay.address + k);
        // Models are used round robin: with two models, relays 1, 3 and 5 get the first one.
        r.relay.model = models[k % models.size()];
        // Bays are 0-based, so relay 1 keeps the unscaled load; RelayModel scales values only for
        // bay > 0.
        r.relay.bay = k;
        r.client = client;
        r.client.from = QHostAddress(base + static_cast<quint32>(k));
        // Each listens for the beacon at its own address: the server sends it to the address
        // it was given for that relay.
        r.client.udpAddress = r.client.from;
        // With a list given, unlisted relays lose the faults; an empty list leaves every relay
        // with them.
        if (!lineup.faultyRelays.isEmpty() && !lineup.faultyRelays.contains(r.number))
            r.client.faults = Faults{};
        out->push_back(std::move(r));
    }
    return true;
}

bool AddressedCommand(const QString& text, int relays, std::vector<int>* targets, QString* command,
                      QString* reason) {
    targets->clear();
    if (!text.startsWith(QLatin1Char('@'))) {
        for (int k = 0; k < relays; ++k)
            targets->push_back(k);
        *command = text;
        return true;
    }
    // "@3 keep 5" gives 3 and "keep 5"; "@3" alone or "@x keep" does not match.
    static const QRegularExpression prefix(QStringLiteral("^@(\\d+)\\s+(\\S.*)$"));
    const QRegularExpressionMatch m = prefix.match(text);
    if (!m.hasMatch()) {
        *reason = QStringLiteral("用法：@装置序号 命令，如 @3 keep 5");
        return false;
    }
    bool ok = false;
    const int number = m.captured(1).toInt(&ok);
    // A number too large for int fails toInt and is reported as a relay that does not exist.
    if (!ok || number < 1 || number > relays) {
        *reason = QStringLiteral("没有第 %1 台装置（共 %2 台）").arg(m.captured(1)).arg(relays);
        return false;
    }
    targets->push_back(number - 1);
    *command = m.captured(2).trimmed();
    return true;
}

} // namespace pq4820sim
