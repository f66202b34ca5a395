#pragma once
// One PQ4820-family relay over the network, driven through lanpanel's core without a window:
// relayctl listens where lanpanel would, calls the relay with the beacon, waits for it to
// connect and be identified, and then asks for one thing at a time.

#include "cli.h"
#include "common/records/sample.h"
#include "lanpanel/engine/lan_core.h"

#include <QMap>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace relayctl {

struct PqTarget {
    int listenPort = 1048;
    int beaconPort = 1032;
    bool localOnly = false;
    std::optional<std::array<std::uint8_t, 4>> relay; // none: the address file's
    int address = -1;                                 // station address; -1: the address file's
    int timeoutMs = 30000;
    int pollMs = 0; // 0: lanpanel's own cycle
};

// Reads --listen, --relay, --beacon-port, --local-only, --address, --timeout, --poll.
bool ReadPqTarget(const Parsed& p, PqTarget* target);

class PqSession {
public:
    PqSession();
    ~PqSession();

    // Listens, calls the relay and waits until it is identified and its clock set; kOk or the
    // exit code, with the reason reported.
    int Open(const PqTarget& target);
    lanpanel::LanCore& Core() { return *core_; }
    QString Model() const;
    QString Version() const;

    // Runs the event loop until `done` holds or the timeout passes; false on the timeout.
    bool Wait(const std::function<bool()>& done);

    // Every value of the first general interrogation, by channel, in arrival order.
    bool Values(records::SampleBatch* values);
    // The settings of `zone` as the relay holds them; false with the reason.
    bool ReadZone(int zone, lanpanel::ZoneValues* values, QString* failure);
    // Downloads `values` (read from a workbook) to `zone`, whose values are `held`, and waits
    // for the read-back's verdict: kOk, kDiffers with the settings not kept, or kLinkFailure.
    // A value the workbook holds as the same setting the relay has is sent as the relay has
    // it: the workbook's three decimals do not round the relay's own value.
    int Download(int zone, const lanpanel::ZoneValues& held, const lanpanel::ZoneValues& values,
                 QStringList* notKept);
    bool Plates(std::vector<std::pair<QString, int>>* plates);

private:
    PqTarget target_;
    std::unique_ptr<lanpanel::LanCore> core_;
    QStringList checkLines_;
    std::vector<records::SampleBatch> batches_;
    int lost_ = 0;
};

// A settings workbook (sheet 保护定值) as zone values; false with the reason.
bool ReadPqWorkbook(const QString& path, lanpanel::ZoneValues* values, QString* error);

std::vector<Command> PqCommands();

} // namespace relayctl
