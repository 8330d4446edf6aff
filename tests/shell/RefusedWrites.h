#pragma once
#include <csignal>
#include <sys/resource.h>

// While it lives, no file of this process can grow: every settings write is refused, also for
// root, who could write into a read-only folder.
class RefusedWrites {
public:
    RefusedWrites()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~RefusedWrites()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    RefusedWrites(const RefusedWrites &) = delete;
    RefusedWrites &operator=(const RefusedWrites &) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};
