#pragma once
// How late a 1 ms sleep wakes up on this machine, watched on a thread of its own: what tells a
// host too loaded to pace the board's line from a pacing fault.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace TestSupport {

class WakeUpProbe {
public:
    WakeUpProbe() : thread([this] { Watch(); }) { }
    ~WakeUpProbe() { Stop(); }
    WakeUpProbe(const WakeUpProbe &) = delete;
    WakeUpProbe &operator=(const WakeUpProbe &) = delete;

    // Ends the watch; the worst lateness seen, in ms.
    double WorstLateMs()
    {
        Stop();
        return static_cast<double>(worstLateUs) / 1000.0;
    }

private:
    void Watch()
    {
        using namespace std::chrono;
        constexpr auto nap = milliseconds(1);
        while (!stop) {
            const auto before = steady_clock::now();
            std::this_thread::sleep_for(nap);
            const auto late = duration_cast<microseconds>(steady_clock::now() - before - nap).count();
            worstLateUs = std::max<std::int64_t>(worstLateUs, late);
        }
    }
    void Stop()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> worstLateUs{0};
    std::thread thread; // last: starts once the members it uses exist
};

} // namespace TestSupport
