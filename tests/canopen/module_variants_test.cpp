// The three builds of the stand-in module: full, without an entry point,
// without a version.
#include <gtest/gtest.h>

#include "standin_module.hpp"

namespace vx::test {
namespace {

using VersionFn = int32_t (*)(uint16_t words[4]);

// The exported names the full build must provide; the build without a version must provide all of
// them as well.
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
    ASSERT_TRUE(m.loaded()) << m.module().error();
    for (const char *name : kEntryPoints)
        EXPECT_NE(nullptr, m.symbol(name)) << name;
    // Internals stay inside.
    EXPECT_EQ(nullptr, m.symbol("_ZN2vx8platform14set_time_scaleEd"));
    // Read from the module file's version data; the four parts must equal those the build defines.
    const auto version = m.module().version();
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(VEXA_STANDIN_VERSION_MAJOR, version->major);
    EXPECT_EQ(VEXA_STANDIN_VERSION_MINOR, version->minor);
    EXPECT_EQ(VEXA_STANDIN_VERSION_BUILD, version->build);
    EXPECT_EQ(VEXA_STANDIN_VERSION_REVISION, version->revision);
#ifndef _WIN32
    // Off Windows the version is also exported as a function, which returns 0 when called with
    // null.
    const auto declare = m.fn<VersionFn>("VexaModuleVersion");
    ASSERT_NE(nullptr, declare);
    EXPECT_EQ(0, declare(nullptr));
#endif
}

// One build at a time: each has the same file name.
TEST(StandinModule, TheBuildWithoutGetPdoLacksExactlyThat)
{
    // This build must lack CAN_GetPDO while keeping its version; CAN_SDORead shows that the other
    // entry points remain.
    StandinModule no_entry(VEXA_STANDIN_NO_GETPDO_DIR);
    ASSERT_TRUE(no_entry.loaded()) << no_entry.module().error();
    EXPECT_EQ(nullptr, no_entry.symbol("CAN_GetPDO"));
    EXPECT_NE(nullptr, no_entry.symbol("CAN_SDORead"));
    EXPECT_TRUE(no_entry.module().version().has_value());
}

TEST(StandinModule, TheBuildWithoutVersionHasEveryEntryPoint)
{
    // Without version data the module still loads and exports every entry point, and the version
    // function is absent too.
    StandinModule no_version(VEXA_STANDIN_NO_VERSION_DIR);
    ASSERT_TRUE(no_version.loaded()) << no_version.module().error();
    EXPECT_FALSE(no_version.module().version().has_value());
    EXPECT_EQ(nullptr, no_version.symbol("VexaModuleVersion"));
    for (const char *name : kEntryPoints)
        EXPECT_NE(nullptr, no_version.symbol(name)) << name;
}

}  // namespace
}  // namespace vx::test
