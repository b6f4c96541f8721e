#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/NSString.h"
#include "util/json/JKCommon.h"
#include "util/json/JKSlab.h"

// The record a decoder keeps for its parses: the input and position, the
// current token, the two work stores (which start in inline storage and move
// to the heap in whole granules only when a document needs more) and the atom
// cache, which turns string and number tokens into shared objects and keeps
// them across parses.

using JKFlags = std::uint32_t;
using JKParseOptionFlags = std::uint32_t;

inline constexpr JKParseOptionFlags JKParseOptionNone = 0;
inline constexpr JKParseOptionFlags JKParseOptionStrict = 0;
inline constexpr JKParseOptionFlags JKParseOptionAllowComments = 0x1;
inline constexpr JKParseOptionFlags JKParseOptionUnicodeLineBreaks = 0x2;
inline constexpr JKParseOptionFlags JKParseOptionReplaceBadUnicode = 0x4;
inline constexpr JKParseOptionFlags JKParseOptionAllowTrailingText = 0x8;
inline constexpr JKParseOptionFlags JKParseOptionValidFlags = 0xF;

struct JKConstPtrRange {
    const unsigned char* ptr = nullptr;
    std::uint32_t length = 0;
};

inline constexpr JKFlags JKManagedBufferLocationNone = 0;
inline constexpr JKFlags JKManagedBufferOnStack = 1;
inline constexpr JKFlags JKManagedBufferOnHeap = 2;
inline constexpr JKFlags JKManagedBufferLocationMask = 3;
inline constexpr JKFlags JKManagedBufferMustFree = 4;

struct JKManagedBuffer {
    unsigned char* ptr = nullptr;
    std::uint32_t length = 0;
    JKFlags flags = 0;
    std::uint32_t roundSizeUpToMultipleOf = 0;
    // Heap blocks taken over the buffer's life, for drivers checking when a
    // parse leaves the inline storage.
    std::uint32_t heapAllocations = 0;
};

// At least `size` bytes, or nullptr (sizes past 4 GiB included).
unsigned char* jk_managedBuffer_resize(JKManagedBuffer* buffer, std::uint64_t size);
void jk_managedBuffer_release(JKManagedBuffer* buffer);
void jk_managedBuffer_setToStackBuffer(JKManagedBuffer* buffer, unsigned char* ptr, std::uint32_t length);

inline constexpr JKFlags JKObjectStackOnStack = 1;
inline constexpr JKFlags JKObjectStackOnHeap = 2;
inline constexpr JKFlags JKObjectStackLocationMask = 3;
inline constexpr JKFlags JKObjectStackMustFree = 4;

struct JKObjectStack {
    JKObject* objects = nullptr;
    JKObject* keys = nullptr;
    std::uint32_t* keyHashes = nullptr;
    std::uint32_t count = 0;
    std::uint32_t index = 0;
    std::uint32_t roundSizeUpToMultipleOf = 0;
    JKFlags flags = 0;
    // As for JKManagedBuffer.
    std::uint32_t heapAllocations = 0;
};

// 0 on success, 1 on failure (the stack is then unchanged).
int jk_objectStack_resize(JKObjectStack* stack, std::uint64_t newCount);
void jk_objectStack_release(JKObjectStack* stack);
void jk_objectStack_setToStackBuffer(JKObjectStack* stack, JKObject* objects, JKObject* keys,
                                     std::uint32_t* keyHashes, std::uint32_t count);

enum JKValueType : std::uint32_t {
    JKValueTypeNone = 0,
    JKValueTypeString = 5,
    JKValueTypeLongLong = 7,
    JKValueTypeUnsignedLongLong = 11,
    JKValueTypeDouble = 13,
};

enum JKTokenType : std::uint32_t {
    JKTokenTypeInvalid = 0,
    JKTokenTypeNumber,
    JKTokenTypeString,
    JKTokenTypeObjectBegin,
    JKTokenTypeObjectEnd,
    JKTokenTypeArrayBegin,
    JKTokenTypeArrayEnd,
    JKTokenTypeSeparator,
    JKTokenTypeComma,
    JKTokenTypeTrue,
    JKTokenTypeFalse,
    JKTokenTypeNull,
};

struct JKTokenCacheItem {
    JKObject object;
    std::uint32_t hash = 0;
    std::uint32_t objectHash = 0;
    std::uint32_t length = 0;
    unsigned char* bytes = nullptr;
    // Room at `bytes`: it only grows, so a bucket reused for a token no
    // longer than any it held before needs no allocation.
    std::uint32_t bytesCapacity = 0;
    JKValueType type = JKValueTypeNone;
};

struct JKTokenValue {
    JKConstPtrRange ptrRange;
    JKValueType type = JKValueTypeNone;
    std::uint32_t hash = 0;
    union {
        long long longLongValue;
        unsigned long long unsignedLongLongValue;
        double doubleValue;
    } number = {0};
    JKTokenCacheItem* cacheItem = nullptr;
    // A string's platform hash, UTF-16 length and ASCII flag, found in the
    // same pass as `hash`, so that neither making its object nor using it
    // as a key walks its bytes again.
    NSStringFacts stringFacts;
};

struct JKParseToken {
    JKConstPtrRange tokenPtrRange;
    JKTokenType type = JKTokenTypeInvalid;
    JKTokenValue value;
    JKManagedBuffer tokenBuffer;
};

inline constexpr std::uint32_t JKTokenCacheBuckets = 1024;

// A value probes the 4 buckets of one group (buckets 4k to 4k+3, starting
// at the one its hash names), so a lookup reads one cache line of tags and
// one of ages, and an item only when its tag matches.
inline constexpr std::uint32_t JKTokenCacheGroup = 4;

struct JKTokenCache {
    JKTokenCacheItem* items = nullptr;
    std::uint32_t count = 0;
    std::uint32_t prng_lfsr = 1;
    std::uint8_t age[JKTokenCacheBuckets] = {};
    // Per bucket: its item's hash with the low bit set, or 0 when empty.
    alignas(64) std::uint32_t tag[JKTokenCacheBuckets] = {};
};
inline std::uint32_t jk_cache_tag(std::uint32_t hash) { return hash | 1u; }

struct JKObjCImpCache {
    std::shared_ptr<NSNumber> (*numberWithUnsignedLongLong)(unsigned long long) = nullptr;
};

inline constexpr std::uint32_t JKTokenBufferInlineSize = 2048;
inline constexpr std::uint32_t JKObjectStackInlineSize = 1024;

struct JKParseState {
    JKParseOptionFlags parseOptionFlags = 0;
    JKConstPtrRange stringBuffer;
    std::uint32_t atIndex = 0;
    std::uint32_t lineNumber = 1;
    JKParseToken token;
    JKObjectStack objectStack;
    JKTokenCache cache;
    JKObjCImpCache objCImpCache;
    std::optional<NSError> error;
    bool mutableCollections = false;
    // Open arrays and objects, bounded by JKMaxDepth.
    std::uint32_t depth = 0;
    // Where the current parse carves its objects from (none outside a parse).
    JKSlabArena* arena = nullptr;

    // Inline storage of the two work stores, released with every parse.
    unsigned char tokenInline[JKTokenBufferInlineSize];
    JKObject stackObjects[JKObjectStackInlineSize];
    JKObject stackKeys[JKObjectStackInlineSize];
    std::uint32_t stackKeyHashes[JKObjectStackInlineSize];
};

// One reference for the caller; nullptr with an error recorded.
JKObject jk_cachedObjects(JKParseState* state);
void jk_cache_age(JKParseState* state);
void jk_cache_clear(JKParseState* state);
void jk_error(JKParseState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The value hash of the cache.
inline constexpr std::uint32_t JKHashInitial = 1402737925u;
inline std::uint32_t jk_hash_fold(std::uint32_t h, unsigned char byte) { return h * 33u + byte; }
// Eight folds at once, with independent products.
inline std::uint32_t jk_hash_fold8(std::uint32_t h, const unsigned char* p) {
    return h * 1954312449u + p[0] * 3963737313u + p[1] * 1291467969u + p[2] * 39135393u + p[3] * 1185921u +
           p[4] * 35937u + p[5] * 1089u + p[6] * 33u + p[7];
}
