/*
 * Checks can_enumerate_bridges against the fake bus. Each row sets the count the fake library
 * claims and checks the return code, the count written back and the capacity the library was asked
 * with. The rows show a capacity above CAN_MAX_BRIDGES being lowered to it and a claimed count
 * being clamped to the capacity, so 500 against capacity 4 reports 4.
 */
#include <gtest/gtest.h>

#include <vector>

#include "can/can_library.h"
#include "core/errors.h"
#include "fake_bus.hpp"

using vx::test::FakeBus;

// However many bridges the library claims, the count never exceeds the entries it
// was asked to fill.
TEST(BridgeEnumeration, CountIsClampedToTheRoomGiven)
{
    FakeBus bus;
    std::vector<std::uint8_t> entries(200 * CAN_BRIDGE_ENTRY_BYTES);
    const struct {
        std::int32_t answer, capacity, found, asked;
        int rc;
    } rows[] = {
        {2, CAN_MAX_BRIDGES, 2, CAN_MAX_BRIDGES, 0},
        {0, CAN_MAX_BRIDGES, 0, CAN_MAX_BRIDGES, 0},
        {500, CAN_MAX_BRIDGES, CAN_MAX_BRIDGES, CAN_MAX_BRIDGES, 0},
        {500, 200, CAN_MAX_BRIDGES, CAN_MAX_BRIDGES, 0},
        {9, 4, 4, 4, 0},
        {-1, CAN_MAX_BRIDGES, 0, CAN_MAX_BRIDGES, ERR_CAN_FINDING_BRIDGE},
    };
    for (const auto &r : rows) {
        bus.bridges_answer = r.answer;
        // -5 is a marker value, so each row shows what was written back, including 0 on the
        // failing row.
        std::int32_t found = -5;
        EXPECT_EQ(can_enumerate_bridges(entries.data(), r.capacity, &found), r.rc) << r.answer;
        EXPECT_EQ(found, r.found) << r.answer;
        EXPECT_EQ(bus.bridges_capacity, r.asked) << r.answer;
    }
    std::int32_t found = 0;
    // A null entry buffer or a zero capacity is rejected as an invalid parameter.
    EXPECT_EQ(can_enumerate_bridges(nullptr, 1, &found), ERR_INVALID_PARAM);
    EXPECT_EQ(can_enumerate_bridges(entries.data(), 0, &found), ERR_INVALID_PARAM);
}
