#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NSURL;
class NSURLResponse;

// One named interval in seconds of media time. It can never become valid once
// the application resigned active while it ran.
class GADCSIVariableTiming : public NSObject {
public:
    // initWithName:startTime:
    static std::shared_ptr<GADCSIVariableTiming> create(const std::string& name, double startTime);
    GADCSIVariableTiming(std::string name, double start) : name_(std::move(name)), start_(start) {}
    std::string className() const override { return "GADCSIVariableTiming"; }

    const std::string& name() const { return name_; }
    double start() const { return start_; }
    void setStart(double start) { start_ = start; }
    double length() const { return length_; }
    void setLength(double length) { length_ = length; }
    bool isValid() const { return start_ > 0 && length_ > 0; }
    void resigningActive();

private:
    std::string name_;
    double start_;
    double length_ = -1.0;
};

using GADCSIVariables = std::map<std::string, std::shared_ptr<GADCSIVariableTiming>>;

// The running and completed variables of one action, with the action's
// experiment identifiers and extra report parameters. Changes are queued on
// the recorder's queue in call order; reads wait for it.
class GADCSITimeRecorder : public NSObject {
public:
    // initWithAction:
    static std::shared_ptr<GADCSITimeRecorder> create(const std::string& action);
    explicit GADCSITimeRecorder(std::string action);
    std::string className() const override { return "GADCSITimeRecorder"; }

    // The platform's media time in seconds.
    static double currentTime();
    void startTimeRecorder();

    void startTimingVariableWithNameKey(const std::string& name, const std::string& key);
    void endTimingVariableWithNameKey(const std::string& name, const std::string& key);
    void cancelTimingVariableWithNameKey(const std::string& name, const std::string& key);
    void startTimingVariableWithName(const std::string& name) { startTimingVariableWithNameKey(name, name); }
    void endTimingVariableWithName(const std::string& name) { endTimingVariableWithNameKey(name, name); }
    void cancelTimingVariableWithName(const std::string& name) { cancelTimingVariableWithNameKey(name, name); }
    // Whole milliseconds, clamped to 32 bits; waits for the queue.
    std::int32_t durationAfterEndTimingVariableWithName(const std::string& name);

    void addCompletedVariable(const std::shared_ptr<GADCSIVariableTiming>& variable);
    void addCompletedVariableForKey(const std::shared_ptr<GADCSIVariableTiming>& variable, const std::string& key);
    void removeCompletedVariableForKey(const std::string& key);
    GADCSIVariables ongoingVariables();
    GADCSIVariables completedVariables();

    void addExperimentID(const std::string& experimentID);
    void removeExperimentID(const std::string& experimentID);
    std::vector<std::string> experimentIDs();
    void setCustomizedParameterValueForKey(const Value& value, const std::string& key);
    Dictionary customizedParameters();

    const std::string& action() const { return action_; }
    bool reportIRT();
    void setReportIRT(bool reportIRT);
    double startTime();

private:
    // On the queue: ends the running variable under the key; its length, 0 when none.
    double durationAfterCommonEndTimingVariableWithNameKey(const std::string& name, const std::string& key);

    std::string action_;
    GADCSIVariables ongoing_;
    GADCSIVariables completed_;
    std::vector<std::string> experimentIDs_;
    Dictionary customizedParameters_;
    bool reportIRT_ = false;
    double startTime_ = 0;
    dispatch_queue_t lockQueue_;
};

// Where timing reports go and whether this process sends any.
class GADCSIConfiguration : public NSObject {
public:
    static constexpr const char* kDefaultServer = "https://csi.vozodo.com/csi";

    // initWithServiceName:
    explicit GADCSIConfiguration(std::string serviceName) : serviceName_(std::move(serviceName)) {}
    std::string className() const override { return "GADCSIConfiguration"; }

    // Draws the sample: 1000 x probability processes in 1000 report.
    void setReportingProbability(float probability);
    bool reportingEnabled() const { return reportingEnabled_; }
    void setReportingEnabled(bool enabled) { reportingEnabled_ = enabled; }
    const std::string& server() const { return server_; }
    const std::string& serviceName() const { return serviceName_; }
    std::int32_t version() const { return version_; }
    // Built on first use, then fixed.
    const std::string& userAgent();
    static std::string deviceVersionString();

private:
    bool reportingEnabled_ = true;
    std::string server_ = kDefaultServer;
    std::string serviceName_;
    std::int32_t version_ = 3;
    dispatch_once_t userAgentOnce_;
    std::string cachedUserAgentString_;
};

// Turns one recorder's completed variables into a report and sends it.
class GADCSIReporter : public NSObject {
public:
    using Completion = std::function<void(std::shared_ptr<NSURLResponse>, std::optional<NSError>)>;

    explicit GADCSIReporter(std::shared_ptr<GADCSIConfiguration> configuration)
        : configuration_(std::move(configuration)) {}
    std::string className() const override { return "GADCSIReporter"; }

    // Takes what it reports out of the recorder; nullptr when the recorder
    // holds no completed variable.
    std::shared_ptr<NSURL> URLForTimeRecorder(const std::shared_ptr<GADCSITimeRecorder>& recorder);
    void reportTimeRecorderCompletionBlock(const std::shared_ptr<GADCSITimeRecorder>& recorder, Completion completion);

private:
    std::shared_ptr<GADCSIConfiguration> configuration_;
};

// The process's registry of recorders by action, its labelled wall-clock
// timestamps and the query identifier of the latest ad response. Whether the
// process reports at all is drawn once, at creation.
class GADCSI : public NSObject {
public:
    static std::shared_ptr<GADCSI> sharedInstance();
    GADCSI();
    std::string className() const override { return "GADCSI"; }

    // nullptr while this process does not report, or for no action.
    std::shared_ptr<GADCSITimeRecorder> timeRecorderForAction(const std::string& action);
    void sendReport();
    void recordTimestampForLabel(const std::string& label);
    void setTimestampForLabel(std::int64_t milliseconds, const std::string& label);
    std::int64_t timestampForLabel(const std::string& label);
    std::optional<std::string> GWSQueryID() const;
    void setGWSQueryID(std::optional<std::string> queryID);
    const std::shared_ptr<GADCSIConfiguration>& configuration() const { return configuration_; }

private:
    std::shared_ptr<GADCSIConfiguration> configuration_;
    dispatch_queue_t lockQueue_;
    std::map<std::string, std::shared_ptr<GADCSITimeRecorder>> timeRecorders_;
    std::map<std::string, std::int64_t> timestamps_;
    mutable std::mutex queryIDLock_;
    std::optional<std::string> GWSQueryID_;
};
