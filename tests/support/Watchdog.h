#pragma once
// Ends the test process when the code under test spins instead of returning, where no timer of
// the spinning thread could fire again to fail the test. It waits on its own thread, woken at once
// by its end.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport {

class Watchdog {
public:
    // failure: what the test prints as it ends the process.
    Watchdog(std::chrono::seconds limit, std::string failure)
        : thread([this, limit, failure = std::move(failure)] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!woken.wait_for(lock, limit, [this] { return done; })) {
                  std::fprintf(stderr, "FAIL: %s\n", failure.c_str());
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        woken.notify_one();
        thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    std::thread thread; // last: starts once the members it uses exist
};

} // namespace TestSupport
