#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

class Scheduler;
class Simulator;
class NSRunLoop;
class NSOperationQueue;
class NSNotificationCenter;
class NSUserDefaults;
class NSBundle;
class ClassRegistry;
class NSException;

enum class UIUserInterfaceIdiom { Phone = 0, Pad = 1 };

// What a simulated phone is, fixed for its lifetime.
struct DeviceFacts {
    std::string name = "Kivvel Phone";
    std::string model = "iPhone";
    std::string hardwareModel = "iPhone5,1";  // "hw.machine"; empty: cannot be read
    std::string localeIdentifier = "en_US";
    UIUserInterfaceIdiom idiom = UIUserInterfaceIdiom::Phone;
    std::string systemName = "iPhone OS";
    std::string systemVersion = "6.1";
    bool cameraAvailable = true;
    bool canSendMail = true;
    bool canSendText = true;
    bool canMakePayments = true;  // false while purchases are restricted
    // The user's preferred languages, first first ("AppleLanguages").
    std::vector<std::string> languages = {"en"};
    // The system time zone, by its name in the time-zone database.
    std::string timeZoneName = "UTC";
    double screenWidth = 320;   // points
    double screenHeight = 568;  // points
    double screenScale = 2.0;
    std::string bundleIdentifier = "com.kivvel.Kivvel";
    std::string bundleVersion = "1.0";

    // The system version's first three numbers; missing or non-numeric parts
    // count as 0.
    std::array<long, 3> systemVersionNumbers() const;
    // The platform's "from system N" rules.
    bool systemVersionAtLeast(int major, int minor = 0) const;
};

using UncaughtExceptionHandler = std::function<void(const NSException&)>;

// One simulated phone: its disk (a sandbox under the simulator's temporary
// root) outlives the running app; everything else belongs to the app's
// process, which relaunch() replaces, as quitting and starting the app would.
class Device {
public:
    Device(Simulator& sim, int index, DeviceFacts facts, const std::filesystem::path& root);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    Simulator& simulator() { return sim_; }
    Scheduler& scheduler();
    const DeviceFacts& facts() const { return facts_; }
    DeviceFacts& mutableFacts() { return facts_; }
    int index() const { return index_; }

    // The sandbox.
    const std::filesystem::path& homeDirectory() const { return home_; }
    std::filesystem::path documentsDirectory() const { return home_ / "Documents"; }
    std::filesystem::path libraryDirectory() const { return home_ / "Library"; }
    std::filesystem::path cachesDirectory() const { return home_ / "Library" / "Caches"; }
    std::filesystem::path preferencesDirectory() const { return home_ / "Library" / "Preferences"; }
    std::filesystem::path temporaryDirectory() const { return home_ / "tmp"; }
    std::filesystem::path bundleDirectory() const { return home_ / "Kivvel.app"; }
    // The device's own system folders: absolute paths outside the sandbox
    // (as "/Applications/...") are answered from here, never from the host.
    std::filesystem::path systemRootDirectory() const { return systemRoot_; }

    // The running process.
    const dispatch_queue_t& mainQueue();
    dispatch_queue_t globalQueue(long priority);
    // A new queue of this process (dropped with it on relaunch).
    dispatch_queue_t makeQueue(std::string label, DispatchQueue::Kind kind);
    NSRunLoop& mainRunLoop();
    const std::shared_ptr<NSOperationQueue>& mainOperationQueue();
    NSNotificationCenter& notificationCenter();
    const std::shared_ptr<NSUserDefaults>& userDefaults();
    NSBundle& mainBundle();
    ClassRegistry& classRegistry();
    UncaughtExceptionHandler& uncaughtExceptionHandler();

    // The system's shared instances: made once per process on first use.
    template <class T, class Make>
    std::shared_ptr<T> shared(Make&& make) {
        auto& slot = sharedSlot(std::type_index(typeid(T)));
        if (!slot) slot = std::shared_ptr<T>(make());
        return std::static_pointer_cast<T>(slot);
    }
    template <class T>
    std::shared_ptr<T> shared() {
        return shared<T>([] { return std::make_shared<T>(); });
    }
    template <class T>
    bool hasShared() {
        return static_cast<bool>(sharedSlot(std::type_index(typeid(T))));
    }

    // Links a library into the installed program: its load entry runs once
    // in every process of the device, before the program's main (at once in
    // the running process if it has not run there yet, and at the start of
    // every later one). Linking the same name again changes nothing.
    void linkLibrary(const std::string& name, std::function<void()> loadEntry);
    bool isLibraryLinked(const std::string& name) const;

    // Runs work as this device's main thread, right now.
    void run(const std::function<void()>& work);

    // Ends the process (user defaults are saved) and starts a fresh one on
    // the same disk. Work still queued for the old process is dropped.
    void relaunch();
    // Saves what a terminating process would save.
    void flush();

    // The device whose work is running on this thread (nullptr outside).
    static Device* current();
    class Scope {
    public:
        explicit Scope(Device* d);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Device* previous_;
    };

    // The current device, or a clear abort when platform code runs with no
    // device (a test forgot to enter one).
    static Device& require(const char* what);

private:
    struct Process;
    std::shared_ptr<void>& sharedSlot(std::type_index t);
    Process& process();

    Simulator& sim_;
    int index_;
    DeviceFacts facts_;
    std::filesystem::path home_;
    std::filesystem::path systemRoot_;
    std::unique_ptr<Process> process_;
    std::vector<std::pair<std::string, std::function<void()>>> linkedLibraries_;
    void runLoadEntries();
};
