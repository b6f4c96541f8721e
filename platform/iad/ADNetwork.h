#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/iad/ADDriver.h"

class UIViewController;


// The device's ad network as the framework's classes share it (internal to
// platform/iad).
struct ADNetwork {
    double latency = 0.5;
    std::deque<ADLoadOutcome> outcomes;
    std::vector<std::string> transcript;
    int nextSerial = 1;

    static ADNetwork& of(Device& device);
    // The running device's.
    static ADNetwork& current();
    std::string nextLabel(const char* className) { return std::string(className) + "#" + std::to_string(nextSerial++); }
    ADLoadOutcome takeOutcome();
    // Runs `work` on the main queue after `seconds` (the next turn for 0).
    static void later(double seconds, std::function<void()> work);
    // Appends to the transcript when the delegate call was made.
    void record(bool made, const std::string& label, const char* operation);
    // Runs `deliver(object, outcome)` after the latency while the object lives;
    // a held outcome never runs.
    template <class T, class Deliver>
    static void afterLatency(const std::shared_ptr<T>& object, ADLoadOutcome outcome, Deliver deliver) {
        if (outcome.kind == ADLoadOutcome::Kind::Hold) return;
        std::weak_ptr<T> weak = object;
        later(current().latency, [weak, outcome = std::move(outcome), deliver] {
            if (auto o = weak.lock()) deliver(o, outcome);
        });
    }
    // On the next turn, while the object lives: `call(object)` answers whether
    // the delegate was there and implements the operation.
    template <class T, class Call>
    static void tellLater(const std::shared_ptr<T>& object, std::string label, const char* operation, Call call) {
        std::weak_ptr<T> weak = object;
        later(0, [weak, label = std::move(label), operation, call] {
            if (auto o = weak.lock()) current().record(call(o), label, operation);
        });
    }
    // The person's tap, once the delegate answered should-begin (nullopt: not
    // implemented, so it begins): a leaving action opens the ad's page outside
    // the application; one that stays shows the framework's full screen over
    // the key window's top controller until it ends. False when refused.
    static bool beginAction(std::optional<bool> answer, bool leavesApplication, const std::string& label,
                            const char* operation, ADAction& action);
    // Takes the action's screen away; false when none is in progress.
    static bool endAction(ADAction& action);
};
