// The JSON reader on arbitrary bytes: the first byte chooses the parse
// options, mutability and the writer's options; whatever parses must write
// and read back (strictly) equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "util/json/JKSerializer.h"
#include "util/json/JSONDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t bits = data[0];
    const JKParseOptionFlags options = bits & 0xF;
    const bool mutableCollections = bits & 0x10;
    const JKSerializeOptionFlags writeOptions = ((bits & 0x20) ? JKSerializeOptionPretty : 0) |
                                                ((bits & 0x40) ? JKSerializeOptionEscapeNonASCII : 0) |
                                                ((bits & 0x80) ? JKSerializeOptionEscapeSlash : 0);
    auto decoder = JSONDecoder::decoderWithParseOptions(options);
    NSError error;
    const std::uint8_t* bytes = data + 1;
    JKObject tree = mutableCollections ? decoder->mutableObjectWithUTF8String(bytes, size - 1, &error)
                                       : decoder->objectWithUTF8String(bytes, size - 1, &error);
    if (!tree) {
        if (error.domain != "JKErrorDomain") std::abort();
        return 0;
    }
    auto text = JSONData(*tree, writeOptions, &error);
    if (!text) std::abort();
    JKObject back = objectFromJSONData(*text, 0, &error);
    if (!back || !CFEqual(tree.get(), back.get())) std::abort();
    return 0;
}
