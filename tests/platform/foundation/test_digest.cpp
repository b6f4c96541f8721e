/*
 * Checks the digest functions against known results and the random functions by properties that
 * hold for practically every run. MD5 is reached through the hex helpers, the C-style call and the
 * streaming context, which must all agree; SHA-1 and SHA-256 are tested in one call each.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/foundation/CommonDigest.h"
#include "platform/foundation/SecRandom.h"

namespace {

// Eighty characters exceed MD5's 64-byte block, so this input needs more than one.
const std::string kEighty = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

TEST(Digest, MD5MatchesTheRFC1321Vectors) {
    const struct {
        std::string input;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {kEighty, "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Hex(c.input), c.md5) << '"' << c.input << '"';
        EXPECT_EQ(md5Hex(Data(c.input.begin(), c.input.end())), c.md5);
        unsigned char out[CC_MD5_DIGEST_LENGTH];
        // The C-style call returns the buffer it was given, besides filling it.
        EXPECT_EQ(CC_MD5(c.input.data(), c.input.size(), out), out);
        EXPECT_EQ(hexString(out, sizeof out), c.md5);
    }
}

TEST(Digest, StreamingInAnyChunkSizeEqualsOneShot) {
    std::string input;
    // 7 and 256 share no factor, so the bytes run through all 256 values before repeating.
    for (int i = 0; i < 5000; ++i) input += static_cast<char>(i * 7 % 256);  // includes zero bytes
    const std::string expected = md5Hex(input);
    MD5Context ctx;
    // The sizes sit around MD5's 64-byte block and the 56-byte point where padding spills into
    // another block; 10000 exceeds the input and passes it in one piece. One context serves them
    // all, so state left over from one size would spoil the next.
    for (std::size_t chunk : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 4096u, 10000u}) {
        for (std::size_t at = 0; at < input.size(); at += chunk)
            ctx.update(input.data() + at, std::min(chunk, input.size() - at));
        // finish() leaves the context ready for the next message.
        EXPECT_EQ(hexString(ctx.finish()), expected) << "chunk " << chunk;
    }
    ctx.update(Data{'a', 'b', 'c'});
    // The moved context must carry the three bytes already fed to it, since the digest is taken
    // from the new object.
    MD5Context moved = std::move(ctx);
    EXPECT_EQ(hexString(moved.finish()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Digest, SHA1AndSHA256OneShot) {
    const std::string abc = "abc";
    unsigned char sha1[CC_SHA1_DIGEST_LENGTH];
    unsigned char sha256[CC_SHA256_DIGEST_LENGTH];
    CC_SHA1(abc.data(), abc.size(), sha1);
    CC_SHA256(abc.data(), abc.size(), sha256);
    EXPECT_EQ(hexString(sha1, sizeof sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hexString(sha256, sizeof sha256), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SecureRandom, CopyBytesFillsTheBuffer) {
    std::uint8_t a[64] = {}, b[64] = {};
    ASSERT_EQ(SecRandomCopyBytes(sizeof a, a), 0);
    // This overload names the generator explicitly; the one above leaves it out.
    ASSERT_EQ(SecRandomCopyBytes(kSecRandomDefault, sizeof b, b), 0);
    // Two independent 64-byte fills could match by chance, but with odds of 1 in 2^512.
    EXPECT_NE(std::string(a, a + 64), std::string(b, b + 64));
    EXPECT_NE(std::string(a, a + 64), std::string(64, '\0'));
    // A zero length succeeds even with a null buffer.
    EXPECT_EQ(SecRandomCopyBytes(0, nullptr), 0);
}

TEST(SecureRandom, UniformDrawsStayBelowTheBoundAndCoverIt) {
    // Bounds 0 and 1 both give 0; for 0 this is the one case where the result is not below the
    // bound.
    EXPECT_EQ(arc4random_uniform(0), 0u);
    EXPECT_EQ(arc4random_uniform(1), 0u);
    for (std::uint32_t bound : {2u, 3u, 7u, 1000u, 0x80000001u, 0xFFFFFFFFu}) {
        for (int i = 0; i < 2000; ++i) ASSERT_LT(arc4random_uniform(bound), bound) << bound;
    }
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(arc4random_uniform(5));
    // In 1000 draws the chance of missing a given value out of five is 0.8^1000, so the full set
    // is expected in practice.
    EXPECT_EQ(seen, (std::set<std::uint32_t>{0, 1, 2, 3, 4}));
    std::set<std::uint32_t> words;
    for (int i = 0; i < 100; ++i) words.insert(arc4random());
    // Leaves room for up to nine repeats among 100 draws, though even one is unlikely with 32-bit
    // values.
    EXPECT_GT(words.size(), 90u);
}

}  // namespace
