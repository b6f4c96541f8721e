// The library's CPU over a piece of work in a benchmark: the process's CPU
// less what the loopback server's answering threads spent meanwhile.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

inline double processCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Nanoseconds each thread of the process has run.
inline std::map<pid_t, double> threadCPUSeconds() {
    std::map<pid_t, double> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream schedstat(entry.path() / "schedstat");
        double ns = 0;
        if (schedstat >> ns) out[static_cast<pid_t>(std::stol(entry.path().filename().string()))] = ns / 1e9;
    }
    return out;
}

// The threads of the loopback server that answered ad requests.
struct ServerThreads {
    std::mutex mutex;
    std::set<pid_t> tids;
    void note() {
        std::lock_guard lock(mutex);
        tids.insert(static_cast<pid_t>(gettid()));
    }
    // CPU they spent between two snapshots.
    double between(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
        std::lock_guard lock(mutex);
        double sum = 0;
        for (pid_t tid : tids) {
            auto a = after.find(tid);
            if (a == after.end()) continue;
            auto b = before.find(tid);
            sum += a->second - (b == before.end() ? 0 : b->second);
        }
        return sum;
    }
};

// The process's CPU over a piece of work, less what the server threads spent on it.
template <class F>
double libraryCPU(ServerThreads& server, F&& work) {
    const auto threadsBefore = threadCPUSeconds();
    const double before = processCPUSeconds();
    work();
    const double total = processCPUSeconds() - before;
    return total - server.between(threadsBefore, threadCPUSeconds());
}
