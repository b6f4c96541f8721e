/*
 * Keeps the storage and object side of a parse: growable byte and object stores, the cache that
 * turns string and number tokens into shared objects, and the error record. Both stores can begin
 * in memory lent by the caller, and a must-free flag marks the blocks taken here, so lent memory
 * isn't freed on growth or release. A token that misses the cache goes through makeObject, and the
 * result takes over a bucket that is empty or whose age has run down. The lookup relies on the
 * current token's hash, type and byte range being filled in first.
 */
#include "util/json/JKParseState.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

unsigned char* jk_managedBuffer_resize(JKManagedBuffer* buffer, std::uint64_t size) {
    // Rounds up to whole granules: with a granule of 1024, 3073 becomes (3073 + 1023) / 1024 *
    // 1024 = 4096, while 3072 stays as it is. Zero turns rounding off.
    if (buffer->roundSizeUpToMultipleOf) {
        std::uint64_t g = buffer->roundSizeUpToMultipleOf;
        size = (size + g - 1) / g * g;
    }
    if (buffer->length >= size) return buffer->ptr;
    // Lengths are 32-bit: a larger request fails rather than wrapping.
    if (size > UINT32_MAX) return nullptr;
    if ((buffer->flags & JKManagedBufferLocationMask) == JKManagedBufferOnHeap) {
        ++buffer->heapAllocations;
        auto* grown = static_cast<unsigned char*>(std::realloc(buffer->ptr, size));
        // A failed realloc leaves the old block allocated, so it is freed here and the buffer ends
        // up empty, its contents gone.
        if (!grown) {
            std::free(buffer->ptr);
            buffer->ptr = nullptr;
            buffer->length = 0;
            buffer->flags = JKManagedBufferLocationNone;
            return nullptr;
        }
        buffer->ptr = grown;
    } else {
        // First move off lent or absent storage: the bytes are copied and the old memory isn't
        // freed, as the buffer doesn't own it. If malloc fails, the buffer keeps the storage it
        // had.
        ++buffer->heapAllocations;
        auto* heap = static_cast<unsigned char*>(std::malloc(size));
        if (!heap) return nullptr;
        if (buffer->ptr && buffer->length) std::memcpy(heap, buffer->ptr, buffer->length < size ? buffer->length : size);
        buffer->ptr = heap;
        buffer->flags = JKManagedBufferOnHeap | JKManagedBufferMustFree;
    }
    buffer->length = static_cast<std::uint32_t>(size);
    return buffer->ptr;
}

void jk_managedBuffer_release(JKManagedBuffer* buffer) {
    if (buffer->flags & JKManagedBufferMustFree) {
        JK_ASSERT((buffer->flags & JKManagedBufferLocationMask) == JKManagedBufferOnHeap);
        std::free(buffer->ptr);
    }
    buffer->ptr = nullptr;
    buffer->length = 0;
    buffer->flags = JKManagedBufferLocationNone;
}

void jk_managedBuffer_setToStackBuffer(JKManagedBuffer* buffer, unsigned char* ptr, std::uint32_t length) {
    jk_managedBuffer_release(buffer);
    buffer->ptr = ptr;
    buffer->length = length;
    buffer->flags = JKManagedBufferOnStack;
}

int jk_objectStack_resize(JKObjectStack* stack, std::uint64_t newCount) {
    if (stack->roundSizeUpToMultipleOf) {
        std::uint64_t g = stack->roundSizeUpToMultipleOf;
        newCount = (newCount + g - 1) / g * g;
    }
    if (stack->count >= newCount) return 0;
    if (newCount > UINT32_MAX) return 1;
    auto n = static_cast<std::uint32_t>(newCount);
    ++stack->heapAllocations;
    // The three arrays are taken together or not at all: on failure those obtained are deleted,
    // and the stack goes on with its old ones.
    auto* objects = new (std::nothrow) JKObject[n];
    auto* keys = new (std::nothrow) JKObject[n];
    auto* hashes = new (std::nothrow) std::uint32_t[n]();
    if (!objects || !keys || !hashes) {
        delete[] objects;
        delete[] keys;
        delete[] hashes;
        return 1;
    }
    // Moves the slots above index as well and leaves index alone. Slot positions stay right across
    // a resize, but pointers into the old arrays don't.
    for (std::uint32_t i = 0; i < stack->count; ++i) {
        objects[i] = std::move(stack->objects[i]);
        keys[i] = std::move(stack->keys[i]);
        hashes[i] = stack->keyHashes[i];
    }
    if (stack->flags & JKObjectStackMustFree) {
        delete[] stack->objects;
        delete[] stack->keys;
        delete[] stack->keyHashes;
    }
    stack->objects = objects;
    stack->keys = keys;
    stack->keyHashes = hashes;
    stack->count = n;
    stack->flags = JKObjectStackOnHeap | JKObjectStackMustFree;
    return 0;
}

void jk_objectStack_release(JKObjectStack* stack) {
    JK_ASSERT(stack->index <= stack->count);
    // Lent arrays outlive this call, so the references in the used slots are dropped by hand;
    // slots from index upwards aren't touched.
    for (std::uint32_t i = 0; i < stack->index; ++i) {
        stack->objects[i].reset();
        stack->keys[i].reset();
    }
    stack->index = 0;
    if (stack->flags & JKObjectStackMustFree) {
        delete[] stack->objects;
        delete[] stack->keys;
        delete[] stack->keyHashes;
    }
    stack->objects = nullptr;
    stack->keys = nullptr;
    stack->keyHashes = nullptr;
    stack->count = 0;
    stack->flags = 0;
}

void jk_objectStack_setToStackBuffer(JKObjectStack* stack, JKObject* objects, JKObject* keys,
                                     std::uint32_t* keyHashes, std::uint32_t count) {
    jk_objectStack_release(stack);
    for (std::uint32_t i = 0; i < count; ++i) {
        objects[i].reset();
        keys[i].reset();
        keyHashes[i] = 0;
    }
    stack->objects = objects;
    stack->keys = keys;
    stack->keyHashes = keyHashes;
    stack->count = count;
    stack->flags = JKObjectStackOnStack;
}

void jk_cache_age(JKParseState* state) {
    JKTokenCache& c = state->cache;
    JK_ASSERT(c.prng_lfsr != 0);
    // One step of a shift register with feedback. From 1, the low bit is set and the state becomes
    // 0 ^ 0x80200003; with 1024 buckets its low ten bits pick bucket 3, whose age is halved.
    // Masking with count - 1 needs a power of two, and a state of zero would stay zero.
    c.prng_lfsr = (c.prng_lfsr >> 1) ^ ((0u - (c.prng_lfsr & 1u)) & 0x80200003u);
    c.age[c.prng_lfsr & (c.count - 1)] >>= 1;
}

void jk_cache_clear(JKParseState* state) {
    JKTokenCache& c = state->cache;
    for (std::uint32_t i = 0; i < c.count; ++i) {
        c.items[i].object.reset();
        std::free(c.items[i].bytes);
        c.items[i] = JKTokenCacheItem{};
        c.age[i] = 0;
        c.tag[i] = 0;
    }
}

namespace {

// What numberWithLongLong makes, from the parse's slabs when it has them.
JKObject longLongNumber(JKParseState* state, long long value) {
    if (!state->arena) return NSNumber::numberWithLongLong(value);
    return std::allocate_shared<NSNumber>(JKSlabAllocator<NSNumber>(state->arena), NSNumber::Token{}, "q",
                                          NSNumber::Storage::Signed, static_cast<std::uint64_t>(value));
}

JKObject makeObject(JKParseState* state, const JKTokenValue& v) {
    switch (v.type) {
    case JKValueTypeString: {
        // The scanner only lets well-formed UTF-8 through, and has found the
        // facts the string would otherwise walk its bytes again for.
        std::string text(reinterpret_cast<const char*>(v.ptrRange.ptr), v.ptrRange.length);
        if (!state->arena) return std::make_shared<NSString>(NSString::Token{}, std::move(text), v.stringFacts);
        return std::allocate_shared<NSString>(JKSlabAllocator<NSString>(state->arena), NSString::Token{},
                                              std::move(text), v.stringFacts);
    }
    case JKValueTypeLongLong: return longLongNumber(state, v.number.longLongValue);
    case JKValueTypeUnsignedLongLong:
        // Values up to 9223372036854775807 become signed numbers, the same kind a signed token
        // gives; 9223372036854775808 and up need the unsigned constructor.
        if (v.number.unsignedLongLongValue > 9223372036854775807ull) {
            return state->objCImpCache.numberWithUnsignedLongLong(v.number.unsignedLongLongValue);
        }
        return longLongNumber(state, v.number.longLongValue);
    case JKValueTypeDouble:
        if (!state->arena) return NSNumber::numberWithDouble(v.number.doubleValue);
        return std::allocate_shared<NSNumber>(JKSlabAllocator<NSNumber>(state->arena), NSNumber::Token{}, "d",
                                              v.number.doubleValue);
    default:
        jk_error(state, "Internal error: Unknown token value type. %s line #%ld", jk_fileName(__FILE__),
                 static_cast<long>(__LINE__));
        return nullptr;
    }
}

// Tokens are mostly short keys: compare in words without a library call.
inline bool sameBytes(const unsigned char* a, const unsigned char* b, std::uint32_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; n; ++a, ++b, --n) {
        if (*a != *b) return false;
    }
    return true;
}

}  // namespace

JKObject jk_cachedObjects(JKParseState* state) {
    JKTokenValue& v = state->token.value;
    JKTokenCache& c = state->cache;
    const std::uint32_t h = v.hash, len = v.ptrRange.length, n = c.count;
    // Empty strings bypass the cache, so cacheItem stays as the caller set it.
    if (v.type == JKValueTypeString && len == 0) return NSString::emptyString();

    JKTokenCacheItem* usable = nullptr;
    // With 1024 buckets, h = 0x12345677 gives 0x277 & ~3 = 0x274 as the group. The probe starts at
    // bucket 0x277 and wraps round to 0x274, 0x275 and 0x276.
    const std::uint32_t group = h & (n - 1) & ~(JKTokenCacheGroup - 1), tag = jk_cache_tag(h);
    for (std::uint32_t x = 0; x < JKTokenCacheGroup; ++x) {
        const std::uint32_t bucket = group | ((h + x) & (JKTokenCacheGroup - 1));
        // An empty bucket ends the probe and is preferred to an aged one found before it.
        if (c.tag[bucket] == 0) {
            usable = &c.items[bucket];
            break;
        }
        if (c.tag[bucket] == tag) {
            JKTokenCacheItem& item = c.items[bucket];
            if (item.hash == h && item.length == len && item.type == v.type && item.bytes &&
                sameBytes(item.bytes, v.ptrRange.ptr, len)) {
                // A hit shifts in a one: 0, 1, 3, 7 and so on up to 255. Halving takes one back,
                // so an entry used often outlasts more misses.
                c.age[bucket] = static_cast<std::uint8_t>((c.age[bucket] << 1) | 1);
                v.cacheItem = &item;
                return item.object;
            }
        }
        if (!usable) {
            if (c.age[bucket] == 0) {
                usable = &c.items[bucket];
            } else {
                // Live entries in the way lose some age, as do two buckets picked by the shift
                // register, so entries no longer used come free over time.
                c.age[bucket] >>= 1;
                jk_cache_age(state);
                jk_cache_age(state);
            }
        }
    }

    JKObject object = makeObject(state, v);
    if (!object || !usable) return object;
    const auto usableBucket = static_cast<std::uint32_t>(usable - c.items);
    // The bucket is marked empty before its contents change, so a half-replaced item can't be
    // matched if realloc fails. The caller still gets its object.
    usable->object.reset();
    c.tag[usableBucket] = 0;
    if (!usable->bytes || usable->bytesCapacity < len) {
        auto* bytes = static_cast<unsigned char*>(std::realloc(usable->bytes, len ? len : 1));
        if (!bytes) {
            usable->hash = usable->objectHash = usable->length = 0;
            usable->type = JKValueTypeNone;
            return object;
        }
        usable->bytes = bytes;
        usable->bytesCapacity = len ? len : 1;
    }
    std::memcpy(usable->bytes, v.ptrRange.ptr, len);
    usable->object = object;
    usable->hash = h;
    usable->objectHash = v.type == JKValueTypeString ? v.stringFacts.hash : 0;
    usable->length = len;
    usable->type = v.type;
    v.cacheItem = usable;
    // New entries start at age 0 and are soon replaced unless seen again; the tag goes in last,
    // when the item is complete.
    c.age[usableBucket] = 0;
    c.tag[usableBucket] = tag;
    return object;
}

// Keeps the first error and ignores later ones. Callers can therefore add a general message after
// a specific one, and it counts only if nothing was recorded before.
void jk_error(JKParseState* state, const char* format, ...) {
    if (state->error) return;
    char small[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string message;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        message.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        message.resize(static_cast<std::size_t>(n) + 1);
        va_start(args, format);
        std::vsnprintf(message.data(), message.size(), format, args);
        va_end(args);
        message.resize(static_cast<std::size_t>(n));
    }
    NSError error;
    error.domain = JKErrorDomain;
    error.code = -1;
    error.userInfo[NSLocalizedDescriptionKey] = Value(std::move(message));
    error.userInfo[JKAtIndexKey] = Value(static_cast<std::uint64_t>(state->atIndex));
    error.userInfo[JKLineNumberKey] = Value(static_cast<std::uint64_t>(state->lineNumber));
    state->error = std::move(error);
}
