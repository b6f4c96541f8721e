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

std::string NSErrorObject::description() const {
    return "Error Domain=" + error_.domain + " Code=" + std::to_string(error_.code) + " \"" +
           error_.localizedDescription() + "\"";
}

Value NSErrorValue(NSError error) { return Value(std::make_shared<NSErrorObject>(std::move(error))); }

std::optional<NSError> NSErrorFromValue(const Value& value) {
    if (auto box = value.objectAs<NSErrorObject>()) return box->error();
    return std::nullopt;
}
