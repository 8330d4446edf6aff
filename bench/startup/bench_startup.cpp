// Start of the real tovrin executable on a bare X server: time from exec until its main window
// is mapped, and the child's peak resident memory, median of the runs, for catalogues of several
// sizes: the sample, 1 000 and 10 000 products, 100 000 sections without keys, and a product
// whose description is one 20 MB line.
// usage: bench_startup [path of tovrin] [runs] [window title]
//        (defaults: next to this program, 5, "Tovrin (Custom)")
// Starts its own Xvfb on a free display.
#include "XWindows.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Xvfb writes the display number it chose to the descriptor we give it.
pid_t StartXvfb(std::string &display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
            static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // Read up to the newline and keep our end open: Xvfb may write the number and the newline
    // separately, and a closed pipe would kill it with SIGPIPE.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    if (number.empty())
        return -1;
    display = ":" + number;
    return pid;
}

struct Run {
    double mappedMs = -1;
    long maxRssKb = 0;
    int status = -1;
};

Run StartOnce(const fs::path &program, const fs::path &folder, const std::string &title)
{
    Run run;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    const Window w = XWindows::WaitMapped(display, title, 60000);
    if (w != None) {
        run.mappedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        XWindows::SendDelete(display, w);
    } else {
        kill(pid, SIGTERM);
    }
    rusage usage{};
    wait4(pid, &run.status, 0, &usage);
    run.maxRssKb = usage.ru_maxrss;
    XCloseDisplay(display);
    return run;
}

// A catalogue and the product saved as chosen, so that no message box waits.
struct Catalogue {
    const char *name;
    std::string model;
    std::function<void(std::ostream &)> write;
};

void WriteProducts(std::ostream &out, int count)
{
    char model[16];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(model, sizeof model, "P%05d", i);
        out << '[' << model << "]\r\nName=Load cell amplifier " << i << "\r\nMeasureUnit=V\r\nInputPolarity=0\r\n"
            << "DoutMode=1\r\nOutputLow=0\r\nOutputHigh=5\r\nExcitedVoltage=5\r\nInputSpan=2\r\nInputZero=0\r\n"
            << "PlusFactor=0\r\nTimesFactor=1\r\n";
    }
}

std::vector<Catalogue> Catalogues(const fs::path &sample)
{
    return {
        {"sample catalogue", "WB-5V", [sample](std::ostream &out) { out << std::ifstream(sample).rdbuf(); }},
        {"1 000 products", "P01000", [](std::ostream &out) { WriteProducts(out, 1000); }},
        {"10 000 products", "P00001", [](std::ostream &out) { WriteProducts(out, 10000); }},
        {"100 000 sections", "S000001",
            [](std::ostream &out) {
                char name[16];
                for (int i = 1; i <= 100000; ++i) {
                    std::snprintf(name, sizeof name, "S%06d", i);
                    out << '[' << name << "]\n";
                }
            }},
        {"a 20 MB line", "BIG",
            [sample](std::ostream &out) {
                out << std::ifstream(sample).rdbuf() << "\n[BIG]\nName=" << std::string(20 << 20, 'x')
                    << "\nOutputHigh=10\n";
            }},
    };
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path program = argc > 1 ? fs::absolute(argv[1]) : self.parent_path() / "tovrin";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string title = argc > 3 ? argv[3] : "Tovrin (Custom)";
    const fs::path sample = fs::path(TOVRIN_SOURCE_DIR) / "data" / "Products.sample.dbs";

    // A folder of the program's own.
    char pattern[] = "/tmp/tovrin-startup.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    fs::copy_file(program, folder / "tovrin");

    std::string display;
    const pid_t xvfb = StartXvfb(display);
    if (xvfb < 0) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("HOME", folder.c_str(), 1);

    int failed = 0;
    for (const Catalogue &catalogue : Catalogues(sample)) {
        {
            std::ofstream out(folder / "Products.dbs", std::ios::binary);
            catalogue.write(out);
        }
        std::ofstream(folder / "config.ini") << "[System]\nModel=" << catalogue.model << "\nRunMode=0\n";
        std::printf("%s (%.1f MB):\n", catalogue.name,
            static_cast<double>(fs::file_size(folder / "Products.dbs")) / (1024.0 * 1024.0));
        std::vector<double> times, rss;
        for (int i = 0; i < runs; ++i) {
            const Run r = StartOnce(folder / "tovrin", folder, title);
            const bool ok = r.mappedMs >= 0 && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
            std::printf("  run %d: window mapped after %7.1f ms, peak memory %6.1f MiB%s\n", i + 1, r.mappedMs,
                static_cast<double>(r.maxRssKb) / 1024.0, ok ? "" : "  (failed)");
            if (!ok) {
                ++failed;
                continue;
            }
            times.push_back(r.mappedMs);
            rss.push_back(static_cast<double>(r.maxRssKb) / 1024.0);
        }
        if (!times.empty())
            std::printf("  median of %zu: exec to mapped window %.1f ms, peak memory %.1f MiB\n", times.size(),
                Median(times), Median(rss));
        std::fflush(stdout);
    }

    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    fs::remove_all(folder);
    return failed == 0 ? 0 : 1;
}
