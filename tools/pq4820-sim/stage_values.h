#pragma once
// What a test set feeds the relay in one stage of lanpanel's accuracy check: the stage's
// reference current and voltage on the channels that lanpanel compares, off by a chosen
// relative error, so an engineer can watch a stage pass (small error) or fail (large error).

#include <QString>
#include <vector>

namespace pq4820sim {

constexpr int kCheckStages = 7;
constexpr float kDefaultStageError = 0.1f; // percent

struct StageFeed {
    int stage = 0; // 1–7; 0 = not feeding, the relay's own values
    float errorPercent = kDefaultStageError;
};

// The relay's values while a stage is fed. The first nine channels follow lanpanel's layout
// for the model (phase currents first when the first channel is a current, else the phase
// voltages first); each is the reference changed by errorPercent, up on even channels and down
// on odd ones; line voltages get √3 × the phase voltage. Channels after the ninth keep `base`.
std::vector<float> StageValues(const std::vector<QString>& names, const std::vector<float>& base,
                               const StageFeed& feed);

// Reads a typed command: "stage N", "stage N error E" or "stage off". False with a reason
// when the line is not one of them or a number is out of range.
bool ParseStageCommand(const QString& line, StageFeed* feed, QString* reason);

} // namespace pq4820sim
