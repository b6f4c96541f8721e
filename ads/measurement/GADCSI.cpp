/*
 * Times named steps of an action and reports them to a server for a random sample of processes.
 * GADCSI hands out one recorder per action; a recorder moves variables from running to completed
 * on its own queue, and sendReport has a GADCSIReporter turn the completed ones into a URL and
 * ping it. Setters return at once, while getters wait for the queue, so a caller sees its own
 * earlier changes. Since the registry and the recorders use separate queues, registry tasks can
 * wait on a recorder, but a recorder task must not wait on itself.
 */
#include "ads/measurement/GADCSI.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "ads/foundation/GADDevice.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADRequest.h"
#include "ads/measurement/GADPingConnection.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/libsystem/mach_time.h"
#include "platform/libsystem/sysctl.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"

namespace {

// A value stored under this key in the user defaults replaces the default probability; it is read
// once, when GADCSI is created.
constexpr const char* kProbabilityKey = "/vozodo/ads/csi_reporting_probability";
constexpr float kDefaultProbability = 0.05f;

std::string replaced(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

// Seconds x 1000, rounded half away from zero, as a report writes them:
// nullopt for a value that is no number; below 0 reads 0, past the range of
// the counter reads its largest value.
std::optional<std::uint64_t> reportMilliseconds(double seconds) {
    double ms = std::round(seconds * 1000.0);
    if (!std::isfinite(ms)) return std::nullopt;
    if (ms <= 0) return 0;
    // As a double this literal is 2^64, so whatever passes the test fits the counter. Converting a
    // larger value would be undefined.
    if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

}  // namespace

// --- GADCSIVariableTiming ---

std::shared_ptr<GADCSIVariableTiming> GADCSIVariableTiming::create(const std::string& name, double startTime) {
    auto variable = std::make_shared<GADCSIVariableTiming>(name, startTime);
    // Weak, because the block is kept by the notification centre and would otherwise hold the
    // variable it belongs to.
    std::weak_ptr<GADCSIVariableTiming> weak = variable;
    NSNotificationCenter::defaultCenter().addObserver(
        variable,
        [weak](const NSNotification&) {
            if (auto v = weak.lock()) v->resigningActive();
        },
        UIApplicationWillResignActiveNotification);
    return variable;
}

void GADCSIVariableTiming::resigningActive() {
    // A negative length means the variable is still running. Its start becomes -1, so isValid
    // stays false even after an end time gives it a positive length. A completed variable keeps
    // its values.
    if (length_ < 0) start_ = -1.0;
}

// --- GADCSITimeRecorder ---

std::shared_ptr<GADCSITimeRecorder> GADCSITimeRecorder::create(const std::string& action) {
    return std::make_shared<GADCSITimeRecorder>(action);
}

GADCSITimeRecorder::GADCSITimeRecorder(std::string action)
    : action_(std::move(action)), lockQueue_(dispatch_queue_create("com.vozodo.rerid.csi-time-recorder")) {}

double GADCSITimeRecorder::currentTime() {
    mach_timebase_info_data_t info{};
    mach_timebase_info(&info);
    // Ticks times numer / denom are nanoseconds. With a timebase of 125/3, 24000000 ticks give 1e9
    // ns, that is 1.0 s. The cast comes first so that the product is not formed in integers, where
    // it could overflow.
    return static_cast<double>(mach_absolute_time()) * info.numer / info.denom / 1e9;
}

void GADCSITimeRecorder::startTimeRecorder() {
    // Read before queuing, so time spent waiting for the queue does not shift the start.
    double now = currentTime();
    auto self = this->self<GADCSITimeRecorder>();
    dispatch_async(lockQueue_, [self, now] { self->startTime_ = now; });
}

void GADCSITimeRecorder::startTimingVariableWithNameKey(const std::string& name, const std::string& key) {
    if (name.empty() || key.empty()) return;
    auto variable = GADCSIVariableTiming::create(name, currentTime());
    auto self = this->self<GADCSITimeRecorder>();
    // Starting again under a key that is still running replaces the earlier variable, which then
    // never completes.
    dispatch_async(lockQueue_, [self, variable, key] { self->ongoing_[key] = variable; });
}

void GADCSITimeRecorder::endTimingVariableWithNameKey(const std::string& name, const std::string& key) {
    if (name.empty() || key.empty()) return;
    auto self = this->self<GADCSITimeRecorder>();
    dispatch_async(lockQueue_, [self, name, key] { self->durationAfterCommonEndTimingVariableWithNameKey(name, key); });
}

// The key alone selects the variable. Cancelling an unknown or already completed one does nothing.
void GADCSITimeRecorder::cancelTimingVariableWithNameKey(const std::string&, const std::string& key) {
    if (key.empty()) return;
    auto self = this->self<GADCSITimeRecorder>();
    dispatch_async(lockQueue_, [self, key] { self->ongoing_.erase(key); });
}

double GADCSITimeRecorder::durationAfterCommonEndTimingVariableWithNameKey(const std::string& name,
                                                                          const std::string& key) {
    if (name.empty() || key.empty()) return 0.0;
    auto it = ongoing_.find(key);
    // Ending a key that was never started, was cancelled or has already ended gives 0 and
    // completes nothing.
    if (it == ongoing_.end()) return 0.0;
    auto variable = it->second;
    // Taken out of the running set first, so a second end for this key finds nothing and can't
    // complete the variable twice.
    ongoing_.erase(it);
    variable->setLength(currentTime() - variable->start());
    // Only a running variable can be spoilt by resigning active; a completed
    // one may wait in the recorder for a long time, and its entry in the
    // centre would stay with it.
    NSNotificationCenter::defaultCenter().removeObserver(variable, UIApplicationWillResignActiveNotification);
    std::string completedKey = key;
    // An earlier run under this key may still wait for its report. A random suffix lets both stay
    // in the map, and the report doesn't show it because it writes the variable's name, not its
    // key.
    if (completed_.count(completedKey)) {
        completedKey = key + std::to_string(static_cast<std::int32_t>(arc4random()));
    }
    completed_[completedKey] = variable;
    return variable->length();
}

std::int32_t GADCSITimeRecorder::durationAfterEndTimingVariableWithName(const std::string& name) {
    double length = 0;
    // Runs the same step as the queued end, but waits so that the length can be returned. The name
    // serves as the key, so this ends a variable started by name. A length of 0.25 s returns 250.
    dispatch_sync(lockQueue_, [&] { length = durationAfterCommonEndTimingVariableWithNameKey(name, name); });
    double ms = std::round(length * 1000.0);
    if (std::isnan(ms)) return 0;
    // Clamped rather than converted out of range.
    if (ms >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (ms <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
}

void GADCSITimeRecorder::addCompletedVariable(const std::shared_ptr<GADCSIVariableTiming>& variable) {
    if (variable && !variable->name().empty()) addCompletedVariableForKey(variable, variable->name());
}

void GADCSITimeRecorder::addCompletedVariableForKey(const std::shared_ptr<GADCSIVariableTiming>& variable,
                                                    const std::string& key) {
    if (!variable || key.empty()) return;
    auto self = this->self<GADCSITimeRecorder>();
    // Replaces a completed variable already under this key, unlike ending a timing, which keeps
    // both.
    dispatch_async(lockQueue_, [self, variable, key] { self->completed_[key] = variable; });
}

void GADCSITimeRecorder::removeCompletedVariableForKey(const std::string& key) {
    auto self = this->self<GADCSITimeRecorder>();
    dispatch_async(lockQueue_, [self, key] { self->completed_.erase(key); });
}

GADCSIVariables GADCSITimeRecorder::ongoingVariables() {
    GADCSIVariables copy;
    // Copies the map but shares the variables in it. Callers can walk the copy while the recorder
    // changes its own map.
    dispatch_sync(lockQueue_, [&] { copy = ongoing_; });
    return copy;
}

GADCSIVariables GADCSITimeRecorder::completedVariables() {
    GADCSIVariables copy;
    dispatch_sync(lockQueue_, [&] { copy = completed_; });
    return copy;
}

void GADCSITimeRecorder::addExperimentID(const std::string& experimentID) {
    if (experimentID.empty()) return;
    auto self = this->self<GADCSITimeRecorder>();
    // Repeats are not filtered out here; removeExperimentID erases every copy of an identifier at
    // once.
    dispatch_async(lockQueue_, [self, experimentID] { self->experimentIDs_.push_back(experimentID); });
}

void GADCSITimeRecorder::removeExperimentID(const std::string& experimentID) {
    auto self = this->self<GADCSITimeRecorder>();
    dispatch_async(lockQueue_, [self, experimentID] {
        std::erase(self->experimentIDs_, experimentID);
    });
}

std::vector<std::string> GADCSITimeRecorder::experimentIDs() {
    std::vector<std::string> copy;
    dispatch_sync(lockQueue_, [&] { copy = experimentIDs_; });
    return copy;
}

void GADCSITimeRecorder::setCustomizedParameterValueForKey(const Value& value, const std::string& key) {
    // A null value is ignored rather than stored, so it can't be used to clear a parameter set
    // earlier.
    if (key.empty() || value.isNull()) return;
    auto self = this->self<GADCSITimeRecorder>();
    dispatch_async(lockQueue_, [self, value, key] { self->customizedParameters_[key] = value; });
}

Dictionary GADCSITimeRecorder::customizedParameters() {
    Dictionary copy;
    dispatch_sync(lockQueue_, [&] { copy = customizedParameters_; });
    return copy;
}

bool GADCSITimeRecorder::reportIRT() {
    bool v = false;
    dispatch_sync(lockQueue_, [&] { v = reportIRT_; });
    return v;
}

void GADCSITimeRecorder::setReportIRT(bool reportIRT) {
    auto self = this->self<GADCSITimeRecorder>();
    dispatch_async(lockQueue_, [self, reportIRT] { self->reportIRT_ = reportIRT; });
}

double GADCSITimeRecorder::startTime() {
    double v = 0;
    dispatch_sync(lockQueue_, [&] { v = startTime_; });
    return v;
}

// --- GADCSIConfiguration ---

void GADCSIConfiguration::setReportingProbability(float probability) {
    // Draws 0 to 999 and reports when the draw is below the threshold. A probability of 0.05 gives
    // threshold 50, so 50 draws in 1000 pass; 1.0 or more passes every draw. The fraction is cut
    // off, so 0.0005 gives 0 and never reports.
    std::uint32_t draw = arc4random_uniform(1000);
    float product = probability * 1000.0f;
    // A stored value that is no number samples nothing.
    std::uint32_t threshold = 0;
    if (std::isfinite(product) && product > 0) {
        // Converting a float beyond the integer's range is undefined, so large products are capped
        // before the cast.
        threshold = product >= 4294967295.0f ? std::numeric_limits<std::uint32_t>::max()
                                             : static_cast<std::uint32_t>(product);
    }
    reportingEnabled_ = draw < threshold;
}

std::string GADCSIConfiguration::deviceVersionString() {
    if (GADDevice::sharedInstance()->isSimulator()) return "Simulator";
    std::size_t size = 0;
    // The first call asks for the size only, and the second fills a buffer of that size.
    if (sysctlbyname("hw.machine", nullptr, &size, nullptr, 0) != 0 || size == 0) return "Unknown";
    std::string machine(size, '\0');
    if (sysctlbyname("hw.machine", machine.data(), &size, nullptr, 0) != 0) return "Unknown";
    // Cuts the text at its first terminator, which would otherwise remain inside the string and
    // end up in the header.
    machine.resize(machine.find('\0') == std::string::npos ? size : machine.find('\0'));
    std::size_t digit = machine.find_first_of("0123456789");
    // Separates the model from its number: "iPhone14,2" becomes "iPhone/14,2" here and
    // "iPhone/14.2" after the replacement below.
    if (digit != std::string::npos) machine.insert(digit, "/");
    return replaced(machine, ',', '.');
}

const std::string& GADCSIConfiguration::userAgent() {
    // The returned reference stays good for the life of the configuration because the string is
    // written only in this block. A later change of locale is therefore not picked up.
    dispatch_once(userAgentOnce_, [this] {
        auto device = UIDevice::currentDevice();
        NSBundle& bundle = NSBundle::mainBundle();
        cachedUserAgentString_ = "RoziriVov/1.0 (" + deviceVersionString() + "; U; CPU " + device->systemName() + " " +
                                 replaced(device->systemVersion(), '.', '_') + "; " +
                                 replaced(NSLocale::currentLocale()->localeIdentifier(), '_', '-') + ") " +
                                 bundle.objectForInfoDictionaryKey("CFBundleName").stringValue() + "/" +
                                 bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue();
    });
    return cachedUserAgentString_;
}

// --- GADCSIReporter ---

std::shared_ptr<NSURL> GADCSIReporter::URLForTimeRecorder(const std::shared_ptr<GADCSITimeRecorder>& recorder) {
    if (!recorder) return nullptr;
    // Works on a copy, so the removals queued in the loop below don't disturb the iteration.
    GADCSIVariables completed = recorder->completedVariables();
    if (completed.empty()) return nullptr;
    Dictionary parameters{{"s", Value(configuration_->serviceName())},
                          {"v", Value(configuration_->version())},
                          {"action", Value(recorder->action())}};
    // Custom values are merged after s, v and action and replace them if the keys match. The keys
    // e, it and irt are written later, so there the report's own values win when they are set.
    for (const auto& [key, value] : recorder->customizedParameters()) parameters[key] = value;
    std::vector<std::string> experiments = recorder->experimentIDs();
    auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "," : "") + parts[i];
        return text;
    };
    if (!experiments.empty()) parameters["e"] = Value(joined(experiments));
    bool reportIRT = recorder->reportIRT();
    double startTime = recorder->startTime();
    std::vector<std::string> items, irtItems;
    for (const auto& [key, variable] : completed) {
        // Every completed variable leaves the recorder with the report that
        // first sees it: an invalid one never becomes valid, and kept it would
        // send an empty report at every later turn.
        recorder->removeCompletedVariableForKey(key);
        if (!variable->isValid()) continue;
        std::optional<std::uint64_t> length = reportMilliseconds(variable->length());
        // The time from the recorder's start to the variable's end. With the recorder started at
        // 10.0, a variable named load that starts at 12.0 and lasts 0.25 s gives load.250 in it
        // and load.2250 in irt.
        std::optional<std::uint64_t> offset =
            reportMilliseconds(variable->start() + variable->length() - startTime);
        // Skips the variable in both lists, so that each entry in irt has its partner in it.
        if (!length || (reportIRT && !offset)) continue;
        items.push_back(variable->name() + "." + std::to_string(*length));
        if (reportIRT) irtItems.push_back(variable->name() + "." + std::to_string(*offset));
    }
    // Set even when no variable was valid, so the report then goes out with an empty list.
    parameters["it"] = Value(joined(items));
    if (!irtItems.empty()) parameters["irt"] = Value(joined(irtItems));
    auto server = NSURL::URLWithString(configuration_->server());
    return server ? gad_appendQueryParameters(*server, parameters) : nullptr;
}

void GADCSIReporter::reportTimeRecorderCompletionBlock(const std::shared_ptr<GADCSITimeRecorder>& recorder,
                                                       Completion completion) {
    // Tested before the URL is built, because building it empties the recorder. While reporting is
    // off the completed variables stay where they are.
    if (!configuration_->reportingEnabled()) return;
    auto url = URLForTimeRecorder(recorder);
    // With nothing to send the method just returns, and the completion is not called.
    if (!url) return;
    auto request = NSMutableURLRequest::requestWithURL(url);
    request->setValueForHTTPHeaderField(configuration_->userAgent(), "User-Agent");
    GADSendPing(request, NSOperationQueue::mainQueue(),
                [completion](std::shared_ptr<NSURLResponse> response, std::optional<NSError> error) {
                    if (completion) completion(std::move(response), std::move(error));
                });
}

// --- GADCSI ---

std::shared_ptr<GADCSI> GADCSI::sharedInstance() { return Device::require("GADCSI").shared<GADCSI>(); }

GADCSI::GADCSI()
    : configuration_(std::make_shared<GADCSIConfiguration>("gmob_sdk")),
      lockQueue_(dispatch_queue_create("com.vozodo.rerid.csi-lock")) {
    float probability = kDefaultProbability;
    Value stored = NSUserDefaults::standardUserDefaults()->objectForKey(kProbabilityKey);
    // Accepts text as well as numbers; with any other type, or nothing stored, the default stays.
    if (stored.isNumber() || stored.isString()) probability = stored.floatValue();
    configuration_->setReportingProbability(probability);
}

std::shared_ptr<GADCSITimeRecorder> GADCSI::timeRecorderForAction(const std::string& action) {
    // Callers must expect null in processes outside the sample, which saves those processes the
    // recording work.
    if (!configuration_->reportingEnabled() || action.empty()) return nullptr;
    std::shared_ptr<GADCSITimeRecorder> recorder;
    std::optional<std::string> queryID = GWSQueryID();
    // Waits for insertions queued earlier, so a caller that asks twice for one action gets the
    // same recorder back.
    dispatch_sync(lockQueue_, [&] {
        auto it = timeRecorders_.find(action);
        if (it == timeRecorders_.end()) return;
        recorder = it->second;
        // Only queues a change on the recorder's own queue, so the registry is not held up.
        // Without a query identifier the recorder keeps the one it had.
        if (queryID) recorder->setCustomizedParameterValueForKey(Value(*queryID), "gqi");
    });
    if (recorder) return recorder;
    recorder = GADCSITimeRecorder::create(action);
    // Queued before the recorder is shared, so these values come ahead of changes made by its
    // users.
    recorder->setCustomizedParameterValueForKey(Value(GADRequest::sdkVersion()), "sdkVersion");
    recorder->addExperimentID(GADRequest::sdkVersion());
    auto self = this->self<GADCSI>();
    dispatch_async(lockQueue_, [self, action, recorder] { self->timeRecorders_[action] = recorder; });
    return recorder;
}

void GADCSI::sendReport() {
    auto self = this->self<GADCSI>();
    dispatch_async(lockQueue_, [self] {
        // Recorders stay registered after the report and lose just their completed variables.
        // Timings still running are left for a later report.
        for (const auto& [action, recorder] : self->timeRecorders_) {
            GADCSIReporter reporter(self->configuration_);
            reporter.reportTimeRecorderCompletionBlock(recorder, nullptr);
        }
        // Labelled timestamps last until the next report turn, whether or not this process sends
        // anything.
        self->timestamps_.clear();
    });
}

void GADCSI::recordTimestampForLabel(const std::string& label) {
    if (label.empty()) return;
    double wall = Device::require("GADCSI").scheduler().wallClock();
    // The wall clock is in seconds and the fraction of a millisecond is cut off: 1700.1239 becomes
    // 1700123.
    setTimestampForLabel(static_cast<std::int64_t>(wall * 1000.0), label);
}

void GADCSI::setTimestampForLabel(std::int64_t milliseconds, const std::string& label) {
    if (label.empty()) return;
    auto self = this->self<GADCSI>();
    dispatch_async(lockQueue_, [self, milliseconds, label] { self->timestamps_[label] = milliseconds; });
}

std::int64_t GADCSI::timestampForLabel(const std::string& label) {
    if (label.empty()) return 0;
    // An unknown label gives 0, the same as a label set to 0, so callers can't tell the two apart.
    std::int64_t value = 0;
    dispatch_sync(lockQueue_, [&] {
        auto it = timestamps_.find(label);
        if (it != timestamps_.end()) value = it->second;
    });
    return value;
}

std::optional<std::string> GADCSI::GWSQueryID() const {
    // Guarded by its own mutex rather than the queue, so reading the identifier doesn't wait for a
    // report being built there.
    std::lock_guard<std::mutex> lock(queryIDLock_);
    return GWSQueryID_;
}

void GADCSI::setGWSQueryID(std::optional<std::string> queryID) {
    std::lock_guard<std::mutex> lock(queryIDLock_);
    // Passing nullopt clears the identifier for later lookups, but recorders that already carry
    // one keep it.
    GWSQueryID_ = std::move(queryID);
}
