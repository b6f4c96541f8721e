#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"
#include "util/json/JKParseState.h"

// The public face of the JSON reader: a set of parse options and one parse
// state whose atom cache shares strings and numbers among the documents this
// decoder reads. Results are the top-level JKArray or JKDictionary, immutable
// or mutable as asked, or nullptr with the first error in *error. Misuse
// (invalid options, a null input, a torn-down decoder) raises NSException.
class JSONDecoder : public NSObject {
public:
    static std::shared_ptr<JSONDecoder> decoder();
    // Options of 16 or more raise NSInvalidArgumentException "Invalid parse options.".
    static std::shared_ptr<JSONDecoder> decoderWithParseOptions(JKParseOptionFlags options);
    explicit JSONDecoder(JKParseOptionFlags options = JKParseOptionNone);
    ~JSONDecoder() override;
    JSONDecoder(const JSONDecoder&) = delete;
    JSONDecoder& operator=(const JSONDecoder&) = delete;

    std::string className() const override { return "JSONDecoder"; }

    void clearCache();

    JKObject objectWithUTF8String(const unsigned char* bytes, std::uint64_t length, NSError* error = nullptr);
    JKObject objectWithData(const Data* data, NSError* error = nullptr);
    JKObject mutableObjectWithUTF8String(const unsigned char* bytes, std::uint64_t length, NSError* error = nullptr);
    JKObject mutableObjectWithData(const Data* data, NSError* error = nullptr);
    JKObject parseUTF8String(const unsigned char* bytes, std::uint64_t length, NSError* error = nullptr) {
        return objectWithUTF8String(bytes, length, error);
    }
    JKObject parseJSONData(const Data* data, NSError* error = nullptr) { return objectWithData(data, error); }

    // Ends the parse state now; later parses raise.
    void tearDown();
    // For drivers that look at the state between parses.
    const JKParseState* parseState() const { return parseState_.get(); }

private:
    JKObject parse(bool mutableCollections, const unsigned char* bytes, std::uint64_t length, NSError* error);
    JKObject parseData(bool mutableCollections, const Data* data, NSError* error);

    std::unique_ptr<JKParseState> parseState_;
};

// One-call parsing of strings and data, each with a fresh decoder.
JKObject objectFromJSONString(const NSString& string, JKParseOptionFlags options = JKParseOptionNone,
                              NSError* error = nullptr);
JKObject mutableObjectFromJSONString(const NSString& string, JKParseOptionFlags options = JKParseOptionNone,
                                     NSError* error = nullptr);
JKObject objectFromJSONData(const Data& data, JKParseOptionFlags options = JKParseOptionNone,
                            NSError* error = nullptr);
JKObject mutableObjectFromJSONData(const Data& data, JKParseOptionFlags options = JKParseOptionNone,
                                   NSError* error = nullptr);
