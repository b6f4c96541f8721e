/*
 * Turns a page's message URL into a named set of parameters. The URL route checks the scheme, cuts
 * the name out of the path and then joins the direct route, so both share the empty-name check.
 * Neither sets the sending page; that is left to the caller.
 */
#include "ads/display/GADNotification.h"

#include <cstdio>

#include "ads/foundation/NSURL+GADNSURLUtilities.h"

bool GADNotification::isNotificationURL(const NSURL& url) {
    return gad_isSchemeEqualToString(url, "gmsg", false);
}

std::shared_ptr<GADNotification> GADNotification::initWithNotificationURL(const std::shared_ptr<NSURL>& url) {
    if (!url || !isNotificationURL(*url)) return nullptr;
    std::string path = url->path();
    // A path of "" or "/" has no name; "/foo" gives "foo".
    if (path.size() <= 1) return nullptr;
    return initWithNameParameters(path.substr(1), gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false));
}

std::shared_ptr<GADNotification> GADNotification::initWithNameParameters(const std::string& name, Dictionary parameters) {
    if (name.empty()) return nullptr;
    return std::make_shared<GADNotification>(name, std::move(parameters));
}

std::string GADNotification::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + "> name:" + name_ + " parameters:" + Value(parameters_).description();
}
