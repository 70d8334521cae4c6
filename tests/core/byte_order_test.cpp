// Fixed byte orders: known byte images, round trips, and unaligned access.
#include "core/byte_order.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace {

TEST(ByteOrder, KnownImagesInBothOrders)
{
    // Nine bytes, so an 8-byte value still fits when it is written from offset 1.
    std::array<unsigned char, 9> b{};
    // One byte in: the stores and loads never rely on alignment.
    unsigned char *p = b.data() + 1;

    vx::store_be<std::uint32_t>(p, 0x881B036Fu);
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0x88, 0x1B, 0x03, 0x6F}));
    EXPECT_EQ(vx::load_be<std::uint32_t>(p), 0x881B036Fu);
    // The same four bytes read little-endian come out in reverse order.
    EXPECT_EQ(vx::load_le<std::uint32_t>(p), 0x6F031B88u);

    vx::store_le<std::int16_t>(p, -2);
    EXPECT_EQ(p[0], 0xFE);
    EXPECT_EQ(p[1], 0xFF);
    // -2 stored little-endian is FE FF. Read big-endian, those bytes give 0xFEFF, which is -257 as
    // an int16_t.
    EXPECT_EQ(vx::load_be<std::int16_t>(p), static_cast<std::int16_t>(0xFEFF));

    vx::store_be<double>(p, -2.5);  // C004 0000 0000 0000
    EXPECT_EQ(p[0], 0xC0);
    EXPECT_EQ(p[1], 0x04);
    EXPECT_EQ(vx::load_be<double>(p), -2.5);

    vx::store_be<float>(p, 1.0f);  // 3F80 0000
    EXPECT_EQ(p[0], 0x3F);
    EXPECT_EQ(p[1], 0x80);

    vx::store_le<std::uint64_t>(p, 0x0102030405060708ull);
    EXPECT_EQ(p[0], 0x08);
    EXPECT_EQ(p[7], 0x01);
    // Eight bytes written little-endian and read big-endian come out reversed.
    EXPECT_EQ(vx::load_be<std::uint64_t>(p), 0x0807060504030201ull);
}

TEST(ByteOrder, RoundTripsKeepEveryBit)
{
    unsigned char b[8];
    // The values include INT32_MIN, so the sign bit alone also makes a round trip.
    for (std::int32_t v : {0, 1, -1, std::numeric_limits<std::int32_t>::min(), 0x12345678}) {
        vx::store_be(b, v);
        EXPECT_EQ(vx::load_be<std::int32_t>(b), v);
        vx::store_le(b, v);
        EXPECT_EQ(vx::load_le<std::int32_t>(b), v);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    vx::store_be(b, nan);
    // A NaN is unequal to itself, so this holds only if the loaded value is still a NaN.
    EXPECT_TRUE(vx::load_be<double>(b) != vx::load_be<double>(b));
}

TEST(ByteOrder, InPlaceConversionOfARecord)
{
    std::uint16_t words[3] = {0x0102, 0x0304, 0xFFFE};
    // Afterwards the words hold big-endian byte images in memory whatever the host order. A second
    // call restores the original values.
    vx::big_endian_in_place(words, 3);
    const auto *bytes = reinterpret_cast<const unsigned char *>(words);
    EXPECT_EQ((std::array<int, 6>{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]}),
              (std::array<int, 6>{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE}));
    vx::big_endian_in_place(words, 3);  // and back
    EXPECT_EQ(words[2], 0xFFFE);
}

}  // namespace
