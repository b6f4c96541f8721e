#pragma once

#include <string>

#include "platform/foundation/NSObject.h"

// The response to an HTTP request.
class NSHTTPURLResponse : public NSObject {
public:
    std::string className() const override { return "NSHTTPURLResponse"; }

    // The platform's short English text for a status code ("not found" for
    // 404); codes it does not name get the text of their class.
    static std::string localizedStringForStatusCode(long statusCode);
};
