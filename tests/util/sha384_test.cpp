/*
 * Checks the SHA-384 code three ways: the one-shot sha384 against published test vectors, messages
 * sized at the edges of the padding, and the streaming Sha384 fed in three pieces. Digests are
 * compared as lower-case hex text from the hex helper.
 */
#include "util/sha384.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/hex.hpp"

namespace {

using dovrel::util::Sha384;
using dovrel::util::sha384;
using dovrel::util::Sha384Digest;

using dovrel::testing::hex;

// The first n bytes of 0x00, 0x01, 0x02, ...
std::string counting(std::size_t n) {
    // Bytes count up from zero; the lengths used stay below 256, so no value wraps.
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char>(i));
    return out;
}

TEST(Sha384, MatchesTheStandardsTestVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
         "34c825a7"},
        {"",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f1"
         "4898b95b"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1f"
         "e3c8452b"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "m"
         "nopqrsmnopqrstnopqrstu",
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa"
         "91746039"},
        {std::string(1'000'000, 'a'),
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd8"
         "7f3d8985"},
    };
    // The length is printed on failure since the million-byte message itself is too long to show.
    for (const auto& c : cases)
        EXPECT_EQ(hex(sha384(c.message)), c.digest) << "length " << c.message.size();
}

// Messages whose padding just fits in, or just spills out of, the last block.
TEST(Sha384, PadsAtTheBlockBoundaries) {
    // SHA-384 works in 128-byte blocks and padding needs a 0x80 byte plus a 16-byte length. So 111
    // bytes (111 + 1 + 16 = 128) is the longest message padded within one block, and 112 spills
    // into a second. 127 and 128 sit either side of a full block, and 239 = 128 + 111 is the first
    // edge again in the second block.
    struct Case {
        std::size_t length;
        const char* digest;
    };
    const Case cases[] = {
        {111,
         "f5f9fe110d809d34029de262a01b208356caec6e054c7f926b2591f6c9780579d4b59f5578c6f531a84f158a"
         "33660cef"},
        {112,
         "33ba080ec0ccb378e4e95fed3b26c23aa1a280476e007519ee47f60cd9c5c8a65d627259a9aa2fd33ca06d3c"
         "14ee5548"},
        {127,
         "d5fcfe2fcf6b3ef375ede37c8123d9b78065fecc1d55197e2f7721e6e9a93d0ba4d7fd15f9b96dea2744df24"
         "141ba2ef"},
        {128,
         "ca2385773319124534111a36d0581fc3f00815e907034b90cff9c3a861e126a741d5dfcff65a417b6d729686"
         "3ac0ec17"},
        {239,
         "2556cf077a788c49bb6d600f4a3cee635c4443832d169f761537afee2980742b9f34afbc87f598dd0aedc4a8"
         "26ed6a73"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(sha384(counting(c.length))), c.digest) << "length " << c.length;
}

// Every first cut from 0 to 239 is paired with second cuts at cut, cut + 61 and so on up to 239,
// so pieces of zero length appear in every position. For example, with cut = 0 the second cuts are
// 0, 61, 122 and 183.
TEST(Sha384, GivesTheSameDigestHoweverTheMessageIsSplit) {
    const std::string message = counting(239);
    const Sha384Digest whole = sha384(message);
    for (std::size_t cut = 0; cut <= message.size(); ++cut) {
        for (std::size_t second = cut; second <= message.size(); second += 61) {
            Sha384 hasher;
            hasher.update(std::string_view(message).substr(0, cut));
            hasher.update(std::string_view(message).substr(cut, second - cut));
            hasher.update(std::string_view(message).substr(second));
            // ASSERT stops at the first mismatch rather than reporting thousands of failures.
            ASSERT_EQ(hasher.finish(), whole) << "cuts at " << cut << " and " << second;
        }
    }
}

}  // namespace
