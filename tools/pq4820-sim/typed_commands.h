#pragma once
// Commands typed while the simulator runs (one per line on its standard input):
//     stage N            feed stage N (1–7) of lanpanel's accuracy check, error 0.1 %
//     stage N error E    the same with a relative error of E percent (e.g. 0.3, or 1 to fail)
//     stage off          back to the relay's own values
//     keep N | keep NAME setting N (1-based) or NAME keeps its old value on the next write
//     store N V          setting N (or NAME) stores V instead of the value written, next write
//     keep off           writes store what they carry again
// In a line-up a command goes to every relay, or with a prefix "@N " to relay N only.

#include <functional>
#include <vector>

class QObject;
class QString;

namespace pq4820sim {

class SimClient;

// Reads standard input on a thread of its own and hands each command to the relays it
// addresses, on their thread; `say` prints an answer. Ends quietly when the input ends.
void WatchTypedCommands(const std::vector<SimClient*>& clients,
                        std::function<void(const QString&)> say);

} // namespace pq4820sim
