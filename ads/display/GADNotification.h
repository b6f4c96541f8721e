#pragma once

#include <cstdint>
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
    // The sending page, as the ad view counted its pages when the page sent
    // it (unknown for a message not read off a page's navigation). The
    // message reaches the handlers some turns later, maybe after the next
    // page started, and must still count for its sender.
    const std::optional<std::uint64_t>& sentByPage() const { return sentByPage_; }
    void setSentByPage(std::optional<std::uint64_t> page) { sentByPage_ = page; }

    GADNotification(std::string name, Dictionary parameters)
        : name_(std::move(name)), parameters_(std::move(parameters)) {}

private:
    std::string name_;
    Dictionary parameters_;
    std::optional<std::uint64_t> sentByPage_;
};
