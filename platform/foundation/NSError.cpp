#include "platform/foundation/NSError.h"

NSError NSError::make(std::string domain, long code, std::string description) {
    NSError e{std::move(domain), code, {}};
    if (!description.empty()) e.userInfo[NSLocalizedDescriptionKey] = Value(std::move(description));
    return e;
}

std::string NSError::localizedDescription() const {
    auto it = userInfo.find(NSLocalizedDescriptionKey);
    if (it != userInfo.end() && it->second.isString()) return *it->second.string();
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}
