#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NSOperationQueue;

struct NSNotification {
    std::string name;
    std::shared_ptr<NSObject> object;
    Dictionary userInfo;
};

// A device's notification centre. Observers are called in the order they
// were added; an observer object is held weakly and is skipped once it is
// gone. Gone observers are dropped at every post and every add, so a process
// that adds observers and posts nothing does not keep their entries.
class NSNotificationCenter {
public:
    using Handler = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    // Block form: delivers on `queue` when given (an operation queue), else
    // synchronously. The returned token removes it.
    std::shared_ptr<NSObject> addObserverForName(const std::string& name, const std::shared_ptr<NSObject>& object,
                                                 const std::shared_ptr<NSOperationQueue>& queue, Handler block);
    // Observer form: the observer is held weakly. An empty name matches every
    // name; a null object matches every sender.
    void addObserver(const std::shared_ptr<NSObject>& observer, Handler handler, const std::string& name,
                     const std::shared_ptr<NSObject>& object = nullptr);
    void removeObserver(const std::shared_ptr<NSObject>& observer, const std::string& name = {},
                        const std::shared_ptr<NSObject>& object = nullptr);

    void postNotification(const NSNotification& note);
    void postNotificationName(const std::string& name, const std::shared_ptr<NSObject>& object = nullptr,
                              Dictionary userInfo = {});

    std::size_t observerCount() const { return entries_.size(); }
    // How many observations of `name` the live `observer` has.
    std::size_t observationsBy(const std::shared_ptr<NSObject>& observer, const std::string& name) const;

private:
    void forgetGoneObservers();

    struct Entry {
        std::weak_ptr<NSObject> observer;
        bool hasObserver;
        std::string name;
        std::weak_ptr<NSObject> object;
        bool hasObject;
        std::weak_ptr<NSOperationQueue> queue;
        bool hasQueue;
        Handler handler;
        std::uint64_t id;
        std::shared_ptr<NSObject> token;  // block form: the centre owns the token
    };
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};
