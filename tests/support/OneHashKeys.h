// Object keys that all share one platform string hash, made as someone who
// knows the hash makes them: a birthday search finds two 8-letter blocks that
// take the hash from one state to one same state, the search is repeated from
// that state `levels` times, and each key picks one block of every pair. That
// gives 2^levels keys of 8 * levels letters; the same levels give the same
// keys on every machine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSString.h"
#include "tests/support/JsonDocuments.h"

namespace onehash {

inline std::uint32_t hashFrom(std::uint32_t state, const std::string& bytes) {
    for (unsigned char c : bytes) state = NSStringHashFold(state, c);
    return state;
}

inline std::string letters(jsondocs::Numbers& numbers, std::size_t length) {
    std::string out(length, 'a');
    for (char& c : out) c = static_cast<char>('a' + numbers.below(26));
    return out;
}

// Two different blocks taking the hash from `state` to one state: about
// 80,000 blocks are drawn for a 32-bit state, kept by their hash in a table
// with room for twice as many (all drawn again, one time in seven, when it
// is half full).
inline std::pair<std::string, std::string> blocksMeeting(std::uint32_t state, jsondocs::Numbers& numbers) {
    constexpr std::uint32_t slots = 1u << 18;
    std::vector<std::uint64_t> blocks(slots);  // the letters a byte each; 0 is empty
    std::vector<std::uint32_t> hashes(slots);
    auto text = [](std::uint64_t block) {
        std::string out(8, 'a');
        for (char& c : out) c = static_cast<char>(block & 0xFF), block >>= 8;
        return out;
    };
    for (;;) {
        std::fill(blocks.begin(), blocks.end(), 0);
        for (std::uint32_t drawn = 0; drawn < slots / 2; ++drawn) {
            std::uint64_t block = 0;
            std::uint32_t h = state;
            for (int at = 0; at < 8; ++at) {
                const auto letter = static_cast<unsigned char>('a' + numbers.below(26));
                block |= static_cast<std::uint64_t>(letter) << (8 * at);
                h = NSStringHashFold(h, letter);
            }
            std::uint32_t at = h & (slots - 1);
            for (; blocks[at]; at = (at + 1) & (slots - 1)) {
                if (hashes[at] == h && blocks[at] != block) return {text(blocks[at]), text(block)};
            }
            blocks[at] = block;
            hashes[at] = h;
        }
    }
}

inline std::vector<std::string> keys(unsigned levels) {
    jsondocs::Numbers numbers(83);
    std::vector<std::string> out{""};
    std::uint32_t state = NSStringHashInitial;
    for (unsigned level = 0; level < levels; ++level) {
        const auto [a, b] = blocksMeeting(state, numbers);
        state = hashFrom(state, a);
        std::vector<std::string> longer;
        longer.reserve(out.size() * 2);
        for (const std::string& key : out) {
            longer.push_back(key + a);
            longer.push_back(key + b);
        }
        out = std::move(longer);
    }
    return out;
}

// As many keys of random letters, each as long as the given ones.
inline std::vector<std::string> randomKeysLike(const std::vector<std::string>& like) {
    jsondocs::Numbers numbers(38);
    std::vector<std::string> out;
    out.reserve(like.size());
    for (const std::string& key : like) out.push_back(letters(numbers, key.size()));
    return out;
}

// {"key0":0,"key1":1,...}
inline std::string object(const std::vector<std::string>& keys) {
    std::string json = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        json += i ? ",\"" : "\"";
        json += keys[i] + "\":" + std::to_string(i);
    }
    return json + "}";
}

}  // namespace onehash
