// The three builds of the stand-in module: full, without an entry point,
// without a version.
#include <gtest/gtest.h>

#include "can/vexa_canopen.h"
#include "standin_module.hpp"

namespace vx::test {
namespace {

using VersionFn = int32_t (*)(uint16_t words[4]);

constexpr const char *kEntryPoints[] = {
    "CAN_EnumerateBridges", "CAN_Connect",       "CAN_GetFirmwareVersion", "CAN_GetBridgeConfiguration",
    "CAN_SetBridgeConfiguration", "CAN_GetLastBridgeError", "CAN_ResetBridge", "CAN_EnumerateNodes",
    "CAN_FindNode",        "CAN_GetNodeState",  "CAN_SDORead",            "CAN_SDOWrite",
    "CAN_RegisterEvents",  "CAN_RegisterPDO",   "CAN_UnregisterPDOs",     "CAN_GetPDO",
    "CAN_Disconnect",
};

TEST(StandinModule, TheFullBuildExportsEveryEntryPointAndItsVersion)
{
    StandinModule m(VEXA_STANDIN_DIR);
    ASSERT_TRUE(m.loaded());
    for (const char *name : kEntryPoints)
        EXPECT_NE(nullptr, m.symbol(name)) << name;
    // Internals stay inside.
    EXPECT_EQ(nullptr, m.symbol("_ZN2vx8platform14set_time_scaleEd"));
#ifndef _WIN32
    const auto version = m.fn<VersionFn>("VexaModuleVersion");
    ASSERT_NE(nullptr, version);
    uint16_t words[4] = {};
    ASSERT_EQ(1, version(words));
    EXPECT_EQ(VEXA_STANDIN_VERSION_MAJOR, words[0]);
    EXPECT_EQ(VEXA_STANDIN_VERSION_MINOR, words[1]);
    EXPECT_EQ(VEXA_STANDIN_VERSION_BUILD, words[2]);
    EXPECT_EQ(VEXA_STANDIN_VERSION_REVISION, words[3]);
    EXPECT_EQ(0, version(nullptr));
#endif
}

TEST(StandinModule, TheVariantsLackExactlyWhatTheyAreNamedFor)
{
    StandinModule no_entry(VEXA_STANDIN_NO_GETPDO_DIR);
    ASSERT_TRUE(no_entry.loaded());
    EXPECT_EQ(nullptr, no_entry.symbol("CAN_GetPDO"));
    EXPECT_NE(nullptr, no_entry.symbol("CAN_SDORead"));

    StandinModule no_version(VEXA_STANDIN_NO_VERSION_DIR);
    ASSERT_TRUE(no_version.loaded());
    EXPECT_EQ(nullptr, no_version.symbol("VexaModuleVersion"));
    for (const char *name : kEntryPoints)
        EXPECT_NE(nullptr, no_version.symbol(name)) << name;
}

}  // namespace
}  // namespace vx::test
