#pragma once

#include <memory>
#include <vector>

#include "ads/foundation/GAD_GTMStringEncoding.h"

// Every encoding the library names, for the string-encoding fuzz target and
// the seeds written for it.
inline std::vector<std::shared_ptr<GAD_GTMStringEncoding>> namedStringEncodings() {
    return {
        GAD_GTMStringEncoding::binaryStringEncoding(),
        GAD_GTMStringEncoding::hexStringEncoding(),
        GAD_GTMStringEncoding::rfc4648Base32StringEncoding(),
        GAD_GTMStringEncoding::rfc4648Base32HexStringEncoding(),
        GAD_GTMStringEncoding::crockfordBase32StringEncoding(),
        GAD_GTMStringEncoding::rfc4648Base64StringEncoding(),
        GAD_GTMStringEncoding::rfc4648Base64WebsafeStringEncoding(),
    };
}
