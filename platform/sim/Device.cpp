#include "platform/sim/Device.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"

namespace {
thread_local Device* tlsCurrent = nullptr;
}

// Everything that lives as long as one run of the app.
struct Device::Process {
    explicit Process(Device& d)
        : mainQueue(std::make_shared<DispatchQueue>(&d, "com.apple.main-thread", DispatchQueue::Kind::Main)),
          runLoop(d),
          bundle(d.bundleDirectory(),
                 Dictionary{{"CFBundleIdentifier", Value(d.facts().bundleIdentifier)},
                            {"CFBundleVersion", Value(d.facts().bundleVersion)},
                            {"CFBundleShortVersionString", Value(d.facts().bundleVersion)},
                            {"CFBundleName", Value("Kivvel")},
                            {"CFBundleExecutable", Value("Kivvel")}}) {
        queues.push_back(mainQueue);
    }

    dispatch_queue_t mainQueue;
    std::map<long, dispatch_queue_t> globalQueues;
    std::vector<std::weak_ptr<DispatchQueue>> queues;
    std::size_t queueSweepAt = 64;
    NSRunLoop runLoop;
    std::shared_ptr<NSOperationQueue> mainOperationQueue;
    NSNotificationCenter notificationCenter;
    std::shared_ptr<NSUserDefaults> userDefaults;
    NSBundle bundle;
    ClassRegistry classRegistry;
    UncaughtExceptionHandler exceptionHandler;
    std::map<std::type_index, std::shared_ptr<void>> shared;
    // Linked libraries whose load entry ran in this process.
    std::vector<std::string> loadedLibraries;

    void clearShared() {
        while (!shared.empty()) {
            auto sharedObjects = std::move(shared);
            shared.clear();
            sharedObjects.clear();
        }
    }
    void shutdown() {
        // Shared instances first: they may own timers and queues. One that
        // goes may make another (an ad view hands its web view to the
        // process's cache), which must go while the process still stands.
        clearShared();
        runLoop.shutdown();
        // Work that goes with a queue may make queues in turn (a slot
        // released there asks for the process's controller again): those
        // are detached in a further pass, never while the list is walked.
        for (std::size_t walked = 0; walked != queues.size();) {
            const auto pass = queues;
            walked = pass.size();
            for (const auto& weak : pass) {
                if (auto q = weak.lock()) q->detach();
            }
        }
        // The dropped timers and queued work held the last references to
        // some objects, which may have made shared instances in turn.
        clearShared();
        mainOperationQueue.reset();
        if (userDefaults) userDefaults->synchronize();
    }
};

Device::Device(Simulator& sim, int index, DeviceFacts facts, const std::filesystem::path& root)
    : sim_(sim),
      index_(index),
      facts_(std::move(facts)),
      home_(root / ("device-" + std::to_string(index))),
      systemRoot_(root / ("device-" + std::to_string(index) + "-system")) {
    std::error_code ec;
    for (const auto& dir : {documentsDirectory(), cachesDirectory(), preferencesDirectory(), temporaryDirectory(),
                            bundleDirectory(), systemRoot_}) {
        std::filesystem::create_directories(dir, ec);
    }
    Scope scope(this);
    process_ = std::make_unique<Process>(*this);
}

Device::~Device() {
    Scope scope(this);
    if (process_) process_->shutdown();
    process_.reset();
}

Scheduler& Device::scheduler() { return sim_.scheduler(); }

std::array<long, 3> DeviceFacts::systemVersionNumbers() const {
    std::array<long, 3> parts{0, 0, 0};
    std::size_t i = 0;
    for (long& part : parts) {
        // Leading digits only, capped, so odd version texts cannot overflow.
        while (i < systemVersion.size() && systemVersion[i] >= '0' && systemVersion[i] <= '9') {
            if (part < 1000000) part = part * 10 + (systemVersion[i] - '0');
            ++i;
        }
        i = systemVersion.find('.', i);
        if (i == std::string::npos) break;
        ++i;
    }
    return parts;
}

bool DeviceFacts::systemVersionAtLeast(int major, int minor) const {
    const auto parts = systemVersionNumbers();
    return parts[0] != major ? parts[0] > major : parts[1] >= minor;
}

Device::Process& Device::process() { return *process_; }

const dispatch_queue_t& Device::mainQueue() { return process().mainQueue; }

dispatch_queue_t Device::globalQueue(long priority) {
    // The platform maps unknown priorities to the default one.
    if (priority != DISPATCH_QUEUE_PRIORITY_HIGH && priority != DISPATCH_QUEUE_PRIORITY_LOW &&
        priority != DISPATCH_QUEUE_PRIORITY_BACKGROUND) {
        priority = DISPATCH_QUEUE_PRIORITY_DEFAULT;
    }
    auto& q = process().globalQueues[priority];
    if (!q) {
        q = makeQueue("com.apple.root.priority-" + std::to_string(priority), DispatchQueue::Kind::Concurrent);
    }
    return q;
}

dispatch_queue_t Device::makeQueue(std::string label, DispatchQueue::Kind kind) {
    // Not make_shared: the list's entry for a queue that is gone then keeps
    // only the small control block alive, not the queue's own storage.
    dispatch_queue_t q(new DispatchQueue(this, std::move(label), kind));
    auto& p = process();
    // Forget queues that are gone whenever the list has doubled since the
    // last sweep, so a long run neither grows the list nor sweeps it often.
    if (p.queues.size() >= p.queueSweepAt) {
        std::erase_if(p.queues, [](const std::weak_ptr<DispatchQueue>& w) { return w.expired(); });
        p.queueSweepAt = std::max<std::size_t>(64, 2 * p.queues.size());
    }
    p.queues.push_back(q);
    return q;
}

NSRunLoop& Device::mainRunLoop() { return process().runLoop; }

const std::shared_ptr<NSOperationQueue>& Device::mainOperationQueue() {
    auto& q = process().mainOperationQueue;
    if (!q) {
        Scope scope(this);
        q = std::make_shared<NSOperationQueue>(mainQueue());
        q->setName("NSOperationQueue Main Queue");
        q->setMaxConcurrentOperationCount(1);
    }
    return q;
}

NSNotificationCenter& Device::notificationCenter() { return process().notificationCenter; }

const std::shared_ptr<NSUserDefaults>& Device::userDefaults() {
    auto& d = process().userDefaults;
    if (!d) {
        d = std::make_shared<NSUserDefaults>(preferencesDirectory() / (facts_.bundleIdentifier + ".plist"));
        Array languages;
        for (const auto& language : facts_.languages) languages.push_back(Value(language));
        d->setGlobalDomain(Dictionary{{"AppleLanguages", Value(std::move(languages))}});
    }
    return d;
}

NSBundle& Device::mainBundle() { return process().bundle; }

ClassRegistry& Device::classRegistry() { return process().classRegistry; }

UncaughtExceptionHandler& Device::uncaughtExceptionHandler() { return process().exceptionHandler; }

std::shared_ptr<void>& Device::sharedSlot(std::type_index t) { return process().shared[t]; }

void Device::run(const std::function<void()>& work) {
    if (!work) return;
    mainQueue()->runInline(work);
}

void Device::flush() {
    if (process_ && process_->userDefaults) process_->userDefaults->synchronize();
}

void Device::relaunch() {
    Scope scope(this);
    process_->shutdown();
    process_.reset();
    process_ = std::make_unique<Process>(*this);
    runLoadEntries();
}

void Device::linkLibrary(const std::string& name, std::function<void()> loadEntry) {
    if (!isLibraryLinked(name)) linkedLibraries_.emplace_back(name, std::move(loadEntry));
    runLoadEntries();
}

bool Device::isLibraryLinked(const std::string& name) const {
    for (const auto& [linked, entry] : linkedLibraries_) {
        if (linked == name) return true;
    }
    return false;
}

void Device::runLoadEntries() {
    Scope scope(this);
    // By index and by copy: a load entry may link another library.
    for (std::size_t i = 0; i < linkedLibraries_.size(); ++i) {
        const auto [name, entry] = linkedLibraries_[i];
        auto& loaded = process().loadedLibraries;
        if (std::find(loaded.begin(), loaded.end(), name) != loaded.end()) continue;
        loaded.push_back(name);
        run(entry);
    }
}

Device* Device::current() { return tlsCurrent; }

Device::Scope::Scope(Device* d) : previous_(tlsCurrent) { tlsCurrent = d; }

Device::Scope::~Scope() { tlsCurrent = previous_; }

Device& Device::require(const char* what) {
    if (!tlsCurrent) {
        std::fprintf(stderr, "%s: no simulated device is running this code (use Device::run)\n", what);
        std::abort();
    }
    return *tlsCurrent;
}
