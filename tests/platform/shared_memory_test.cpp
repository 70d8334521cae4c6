/*
 * Checks named shared memory blocks. One handle creates a block under a name and a second handle
 * opens the same name and sees the first one's writes. The name stays taken until every handle is
 * closed. Malformed names, missing blocks and a zero size are all refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/shared_memory.hpp"

namespace vp = vx::platform;

namespace {

// Two random draws joined together make a clash with another run's block unlikely, and the result
// uses only letters, digits and hyphens, which the name check accepts.
std::string unique_name()
{
    std::random_device seed;
    return "vexa-shm-test-" + std::to_string(seed()) + std::to_string(seed());
}

}  // namespace

TEST(SharedMemory, TwoMappingsOfOneNameShareTheirBytes)
{
    const std::string name = unique_name();
    vp::SharedMemory writer;
    ASSERT_TRUE(writer.create(name.c_str(), 100000));
    ASSERT_EQ(writer.size(), 100000u);
    // A new block reads as zeros.
    const auto *bytes = static_cast<const unsigned char *>(writer.data());
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[99999], 0);

    vp::SharedMemory reader;
    ASSERT_TRUE(reader.open(name.c_str()));
    // GE rather than EQ: the opener is only required to see at least the size that was created.
    EXPECT_GE(reader.size(), 100000u);
    // Seven bytes copy the terminating zero as well, so the reader's STREQ stops right after the
    // word.
    std::memcpy(static_cast<char *>(writer.data()) + 99990, "shared", 7);
    EXPECT_STREQ(static_cast<const char *>(reader.data()) + 99990, "shared");

    // The name is taken while the block lives.
    vp::SharedMemory again;
    EXPECT_FALSE(again.create(name.c_str(), 10));

    // Moved, the mapping keeps working.
    vp::SharedMemory moved = std::move(reader);
    // The moved-from handle gives up its mapping and reports a null data pointer.
    EXPECT_EQ(reader.data(), nullptr);
    EXPECT_STREQ(static_cast<const char *>(moved.data()) + 99990, "shared");

    moved.close();
    writer.close();
    // With both handles closed the name no longer exists, so opening it fails.
    vp::SharedMemory gone;
    EXPECT_FALSE(gone.open(name.c_str()));
}

TEST(SharedMemory, NamesAreCheckedAndMissingBlocksRefused)
{
    vp::SharedMemory block;
    EXPECT_FALSE(block.open(unique_name().c_str()));
    for (const char *bad : {"", "a/b", "a b", "back\\slash"})
        EXPECT_FALSE(block.create(bad, 16)) << bad;
    EXPECT_FALSE(block.create(nullptr, 16));
    // This 201-character name is refused for its length alone, since every character in it is
    // otherwise valid.
    EXPECT_FALSE(block.create(std::string(201, 'x').c_str(), 16));
    EXPECT_FALSE(block.create(unique_name().c_str(), 0));
    EXPECT_TRUE(vp::shared_memory_name_valid("Cam-1_a.b"));
}
