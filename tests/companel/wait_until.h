#pragma once
// Waiting in a test for something another thread does, with a limit instead of a fixed sleep.
// The limit only ends a wait for something that is not coming: it is generous, because a
// machine loaded many times over can take seconds over what takes milliseconds alone.

#include <chrono>
#include <thread>

namespace companel::test {

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace companel::test
