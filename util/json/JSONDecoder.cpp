/*
 * Turns JSON bytes into object trees, either through a decoder that can be reused or through
 * one-shot functions that build a decoder, parse once and tear it down. Every route ends in
 * JSONDecoder::parse, which points one heap-allocated parse state at the caller's bytes, runs
 * json_parse_it on it and then resets the per-parse fields. The options and the token cache stay
 * in that state from one parse to the next, so the calls on one decoder share them and must not
 * overlap. After tearDown the state is gone and a further parse raises.
 */
#include "util/json/JSONDecoder.h"

#include <cstdlib>
#include <new>

#include "util/json/JKCollections.h"
#include "util/json/JKParser.h"

namespace {

// Empty input has no storage of its own; any non-null pointer will do.
const unsigned char kNoBytes = 0;

// Works on a state that is already gone, so tearDown followed by the destructor releases
// everything just once. The cache is cleared while its item array still exists; the array and then
// the state itself go last.
void tearDownState(std::unique_ptr<JKParseState>& state) {
    if (!state) return;
    jk_managedBuffer_release(&state->token.tokenBuffer);
    jk_objectStack_release(&state->objectStack);
    jk_cache_clear(state.get());
    delete[] state->cache.items;
    state->cache.items = nullptr;
    state.reset();
}

}  // namespace

std::shared_ptr<JSONDecoder> JSONDecoder::decoder() { return decoderWithParseOptions(JKParseOptionNone); }

// Only a failed allocation becomes a null result. Option bits outside JKParseOptionValidFlags
// still raise NSException from the constructor.
std::shared_ptr<JSONDecoder> JSONDecoder::decoderWithParseOptions(JKParseOptionFlags options) {
    try {
        return std::make_shared<JSONDecoder>(options);
    } catch (const std::bad_alloc&) {
        return nullptr;  // no memory for the state: no decoder
    }
}

JSONDecoder::JSONDecoder(JKParseOptionFlags options) {
    if (options & ~JKParseOptionValidFlags) throw NSException(NSInvalidArgumentException, "Invalid parse options.");
    parseState_ = std::make_unique<JKParseState>();
    JKParseState& s = *parseState_;
    s.parseOptionFlags = options;
    s.token.tokenBuffer.roundSizeUpToMultipleOf = 4096;
    s.objectStack.roundSizeUpToMultipleOf = 2048;
    s.objCImpCache.numberWithUnsignedLongLong = JKSetUpClassCache.numberWithUnsignedLongLong;
    // A linear feedback shift register started at zero would stay at zero, so the seed has to be
    // nonzero.
    s.cache.prng_lfsr = 1;
    s.cache.count = JKTokenCacheBuckets;
    s.cache.items = new JKTokenCacheItem[JKTokenCacheBuckets];
}

JSONDecoder::~JSONDecoder() { tearDownState(parseState_); }

void JSONDecoder::tearDown() { tearDownState(parseState_); }

// Does nothing after tearDown, unlike parse, which raises then.
void JSONDecoder::clearCache() {
    if (parseState_) jk_cache_clear(parseState_.get());
}

JKObject JSONDecoder::parse(bool mutableCollections, const unsigned char* bytes, std::uint64_t length, NSError* error) {
    if (!parseState_) throw NSException(NSInternalInconsistencyException, "parseState is NULL.");
    if (!bytes) throw NSException(NSInvalidArgumentException, "The string argument is NULL.");
    JKParseState& s = *parseState_;
    if (length > UINT32_MAX) {
        // Positions are 32-bit; a longer input is refused whole rather than
        // parsed in part.
        NSError e = NSError::make(JKErrorDomain, -1, "The input is longer than 4294967295 bytes.");
        e.userInfo[JKAtIndexKey] = Value(std::uint64_t{0});
        e.userInfo[JKLineNumberKey] = Value(std::uint64_t{1});
        setError(error, std::move(e));
        return nullptr;
    }
    s.stringBuffer = {bytes, static_cast<std::uint32_t>(length)};
    s.atIndex = 0;
    s.lineNumber = 1;
    s.error.reset();
    s.mutableCollections = mutableCollections;
    // Both buffers start each parse on arrays inside the state itself, so they have to be attached
    // again after the releases that ended the previous parse.
    jk_managedBuffer_setToStackBuffer(&s.token.tokenBuffer, s.tokenInline, JKTokenBufferInlineSize);
    jk_objectStack_setToStackBuffer(&s.objectStack, s.stackObjects, s.stackKeys, s.stackKeyHashes,
                                    JKObjectStackInlineSize);
    JKObject result = json_parse_it(&s);
    // Copied out before the reset below clears it. A caller that passed no error pointer sees only
    // the result.
    if (s.error && error) *error = *s.error;
    jk_managedBuffer_release(&s.token.tokenBuffer);
    jk_objectStack_release(&s.objectStack);
    // The bytes belong to the caller, so no pointer to them is kept once the parse is over.
    s.stringBuffer = {};
    s.atIndex = 0;
    s.lineNumber = 1;
    s.error.reset();
    s.mutableCollections = false;
    s.token.value.cacheItem = nullptr;
    return result;
}

JKObject JSONDecoder::parseData(bool mutableCollections, const Data* data, NSError* error) {
    if (!data) throw NSException(NSInvalidArgumentException, "The jsonData argument is NULL.");
    // parse raises on a null pointer, and an empty Data may have one, so empty input goes in as a
    // valid pointer with length 0.
    const unsigned char* bytes = data->empty() ? &kNoBytes : data->data();
    return parse(mutableCollections, bytes, data->size(), error);
}

JKObject JSONDecoder::objectWithUTF8String(const unsigned char* bytes, std::uint64_t length, NSError* error) {
    return parse(false, bytes, length, error);
}
JKObject JSONDecoder::mutableObjectWithUTF8String(const unsigned char* bytes, std::uint64_t length, NSError* error) {
    return parse(true, bytes, length, error);
}
JKObject JSONDecoder::objectWithData(const Data* data, NSError* error) { return parseData(false, data, error); }
JKObject JSONDecoder::mutableObjectWithData(const Data* data, NSError* error) { return parseData(true, data, error); }

namespace {

JKObject parseString(const NSString& string, JKParseOptionFlags options, NSError* error, bool mutableCollections) {
    auto utf8 = string.UTF8String();
    if (!utf8) {
        setError(error, NSError::make(JKErrorDomain, -1, "An error occurred converting the contents of a NSString to UTF8."));
        return nullptr;
    }
    auto decoder = JSONDecoder::decoderWithParseOptions(options);
    // With no decoder the result is null and *error is left as it was, so a caller can't count on
    // an error being set.
    if (!decoder) return nullptr;
    const auto* bytes = utf8->empty() ? &kNoBytes : reinterpret_cast<const unsigned char*>(utf8->data());
    JKObject result = mutableCollections ? decoder->mutableObjectWithUTF8String(bytes, utf8->size(), error)
                                         : decoder->objectWithUTF8String(bytes, utf8->size(), error);
    // Frees the state at once; the decoder's destructor then finds nothing left to release.
    decoder->tearDown();
    return result;
}

JKObject parseData(const Data& data, JKParseOptionFlags options, NSError* error, bool mutableCollections) {
    auto decoder = JSONDecoder::decoderWithParseOptions(options);
    if (!decoder) return nullptr;
    JKObject result = mutableCollections ? decoder->mutableObjectWithData(&data, error)
                                         : decoder->objectWithData(&data, error);
    decoder->tearDown();
    return result;
}

}  // namespace

JKObject objectFromJSONString(const NSString& string, JKParseOptionFlags options, NSError* error) {
    return parseString(string, options, error, false);
}
JKObject mutableObjectFromJSONString(const NSString& string, JKParseOptionFlags options, NSError* error) {
    return parseString(string, options, error, true);
}
JKObject objectFromJSONData(const Data& data, JKParseOptionFlags options, NSError* error) {
    return parseData(data, options, error, false);
}
JKObject mutableObjectFromJSONData(const Data& data, JKParseOptionFlags options, NSError* error) {
    return parseData(data, options, error, true);
}
