// Arbitrary bytes into the platform's JSON reader and back out through the writer.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/NSJSONSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Data data(bytes, bytes + size);
    NSError error;
    auto value = NSJSONSerialization::JSONObjectWithData(data, NSJSONReadingFragmentsAllowed, &error);
    if (value) (void)NSJSONSerialization::dataWithJSONObject(*value, NSJSONWritingFragmentsAllowed, &error);
    return 0;
}
