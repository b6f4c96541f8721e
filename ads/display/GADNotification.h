#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

// One message a page sends by navigating to a "gmsg" URL: the path without
// its leading "/" names it, the query carries its parameters (all strings).
class GADNotification : public NSObject {
public:
    std::string className() const override { return "GADNotification"; }

    // Whether the URL's scheme is "gmsg", in any case.
    static bool isNotificationURL(const NSURL& url);
    // nullptr when the URL is no message (wrong scheme or empty name).
    static std::shared_ptr<GADNotification> initWithNotificationURL(const std::shared_ptr<NSURL>& url);
    // nullptr for an empty name.
    static std::shared_ptr<GADNotification> initWithNameParameters(const std::string& name, Dictionary parameters);

    const std::string& name() const { return name_; }
    const Dictionary& parameters() const { return parameters_; }
    std::string description() const override;

    GADNotification(std::string name, Dictionary parameters)
        : name_(std::move(name)), parameters_(std::move(parameters)) {}

private:
    std::string name_;
    Dictionary parameters_;
};
