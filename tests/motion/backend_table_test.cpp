// The back-end table: selection by device specification, the closed stubs, the
// feature matrix, the state check and the status names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/errors.h"
#include "instrument/sysinfo.h"
#include "motion/backend.hpp"
#include "motion/motion.h"
#include "support/test_support.hpp"

namespace {

using vx::test::PrintCapture;

// Returns a record with every field zero except comm, which is set to -1; the tests below select a
// back end on it, or use it with none selected.
mc_info blank()
{
    mc_info mc;
    std::memset(&mc, 0, sizeof mc);
    mc.comm = -1;
    return mc;
}

TEST(BackendTable, FamilyBySpecification)
{
    // The rows pin the matching rule. The wrapper name matches only as a whole word, in any case,
    // so 'LumetrixXY' falls to serial. A PMAC name matches in any case, with or without trailing
    // digits. Anything else, including the short 'PMA' and the empty string, selects the serial
    // family.
    struct Case {
        const char *device;
        int family;
    } cases[] = {
        {"LumetrixX", MC_TYPE_WRAPPER}, {"lumetrixx", MC_TYPE_WRAPPER}, {"LUMETRIXX", MC_TYPE_WRAPPER},
        {"PMAC", MC_TYPE_PMAC},         {"pmac2", MC_TYPE_PMAC},        {"Pmac12", MC_TYPE_PMAC},
        {"COM1", MC_TYPE_SERIAL},       {"/dev/ttyS0", MC_TYPE_SERIAL}, {"LumetrixXY", MC_TYPE_SERIAL},
        {"PMA", MC_TYPE_SERIAL},        {"", MC_TYPE_SERIAL},
    };
    // The device string is streamed into the failure message so that a failing row names itself.
    for (const Case &c : cases)
        EXPECT_EQ(vx::motion::family_of_device(c.device), c.family) << c.device;
}

TEST(BackendTable, InitOpensTheSelectedFamily)
{
    PrintCapture capture;
    vx::test::TempDir dir;
    const std::string cfg = dir.file("m.cfg");
    // A one-axis configuration that reads cleanly, so each failure below comes from opening the
    // family and not from reading the file.
    vx::test::write_file(cfg, "NAME n\nVERSION 1 0\nAXIS 0 X\nSTEPS_PER_REV 10\n");
    sysInfo si;
    sys_info_init(&si);
    mc_info record = blank();
    // mc_init reaches the record through si, and the test inspects it afterwards.
    si.motion.motionCtrlInfo = &record;
    // Each family fails its open in its own way in this build.
    EXPECT_EQ(mc_init(&si, cfg.c_str(), "lumetrixX", 1, 0), ERR_QMX_NO_DLL);
    EXPECT_EQ(mc_init(&si, cfg.c_str(), "pmac3", 1, 0), ERR_PMAC_NO_DLL);
    // The path lies inside the fresh temporary directory and does not exist, so the serial open
    // fails and mc_init reports ERR_MC_COMM.
    const std::string missing = dir.file("no-such-port");
    EXPECT_EQ(mc_init(&si, cfg.c_str(), missing.c_str(), 1, 0), ERR_MC_COMM);
    EXPECT_NE(capture.text().find("mc_open_comm_nova() error opening " + missing + " err=" +
                                  std::to_string(ERR_CANT_OPEN_SERIAL) + "\n"),
              std::string::npos)
        << capture.text();
    // A failed initialisation gives the table back.
    EXPECT_EQ(record.mc_type, MC_TYPE_NONE);
    // No back end stays claimed after the failure, so a later selection starts from an empty
    // table.
    EXPECT_EQ(vx::motion::backend_owner(), nullptr);
    // A configuration that cannot be read fails before any family is opened.
    EXPECT_EQ(mc_init(&si, dir.file("absent.cfg").c_str(), "pmac3", 1, 0), ERR_MC_CONFIG);
    EXPECT_EQ(mc_init(nullptr, cfg.c_str(), "COM1", 1, 0), ERR_INVALID_PARAM);
}

// After sys_info_init both the config file and the device spec are empty, and mc_setup refuses
// before touching any file.
TEST(BackendTable, SetupNeedsBothNames)
{
    PrintCapture capture;
    sysInfo si;
    sys_info_init(&si);
    EXPECT_EQ(mc_setup(&si, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(capture.text(), "Missing motion controller config file or device file specification\n");
    capture.clear();
    std::snprintf(si.motion.configFile, sizeof si.motion.configFile, "%s", "no-such-motion.cfg");
    std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", "COM1");
    // mc_setup reports an unreadable file as ERR_CANT_READ_FILE, which is a different code from
    // the ERR_MC_CONFIG that mc_init gives for the same case.
    EXPECT_EQ(mc_setup(&si, 0), ERR_CANT_READ_FILE);
    EXPECT_NE(capture.text().find("Cannot access motion controller config file no-such-motion.cfg\n"),
              std::string::npos);
    // A failed setup leaves no controller record attached to si.
    EXPECT_EQ(si.motion.motionCtrlInfo, nullptr);
}

// With no back end selected on the zeroed record, ops still returns a full table: every operation
// reports ERR_MC_NOT_AVAIL, and the queries give fixed answers.
TEST(BackendTable, ClosedStubs)
{
    PrintCapture capture;
    mc_info mc = blank();
    const vx::motion::Backend &b = vx::motion::ops(&mc);
    uint16_t status[MC_MAX_AXES] = {};
    int32_t counts[MC_MAX_AXES] = {};
    EXPECT_EQ(b.get_status(&mc, MC_ALL_AXES, status), ERR_MC_NOT_AVAIL);
    EXPECT_EQ(b.get_ipos(&mc, 0, counts), ERR_MC_NOT_AVAIL);
    EXPECT_EQ(b.move(&mc, 0, 1.0f), ERR_MC_NOT_AVAIL);
    EXPECT_EQ(b.open_comm(nullptr, &mc, "COM1", 0, 0), ERR_MC_NOT_AVAIL);
    EXPECT_EQ(b.flush(&mc), ERR_MC_NOT_AVAIL);
    EXPECT_EQ(b.get_type(&mc), 0);
    // The closed table reports 8 joystick axes even though nothing is open.
    EXPECT_EQ(b.get_joystick_axes(&mc), 8);
    // It returns nothing; the call only has to complete on a record with no back end.
    b.process_events(&mc);
    EXPECT_EQ(mc_get_type(&mc), 0);
    // None of the eight feature indices counts as supported without a back end, whatever the
    // system id.
    for (int f = 0; f < 8; ++f)
        EXPECT_EQ(mc_supports(f, &mc, 50000), 0) << f;
    // Even an active axis that is marked home, with an unknown position, cannot produce a position
    // or count as homed without a back end.
    mc.axis[0].active = 1;
    mc.axis[0].home = 1;
    mc.axis[0].pos = MC_POS_UNKNOWN;
    float x = 0;
    EXPECT_EQ(mc_get_pos(&mc, 0, &x), ERR_MC_NOT_AVAIL);
    EXPECT_EQ(mc_all_axes_homed(&mc), 0);
    // Closing a record that was never opened returns 0.
    EXPECT_EQ(mc_close(&mc), 0);
}

TEST(BackendTable, FeaturesFollowFamilyAndFirmware)
{
    // The rows sit on both sides of firmware and system-id edges. Serial 0.3 has no features and
    // 0.4 gains features 0 and 1. PMAC 0.5 lacks feature 4 and 0.6 has it. The wrapper row reports
    // all eight, even with firmware 0.0.
    struct Case {
        const char *device;
        uint16_t major, minor;
        uint32_t system_id;
        const char *features;   // features 0 to 7, '1' = supported
    } cases[] = {
        {"COM1", 0, 3, 0, "00000000"},         {"COM1", 0, 4, 0, "11000000"},
        {"COM1", 2, 0, 65000, "11100000"},     {"COM1", 2, 1, 680000, "11110000"},
        {"COM1", 2, 3, 52999, "11110110"},     {"COM1", 9, 0, 53000, "11010110"},
        {"PMAC", 0, 4, 501000, "00100000"},    {"PMAC", 0, 5, 0, "11010000"},
        {"PMAC", 0, 6, 0, "11011000"},         {"PMAC", 1, 8, 659999, "11111110"},
        {"LumetrixX", 0, 0, 0, "11111111"},
    };
    for (const Case &c : cases) {
        mc_info mc = blank();
        // The back end is selected without opening a port, and the firmware is set by hand,
        // because mc_supports reads fw_major and fw_minor from the record.
        ASSERT_EQ(vx::motion::select_backend(&mc, c.device), 0);
        mc.fw_major = c.major;
        mc.fw_minor = c.minor;
        std::string got;
        for (int f = 0; f < 8; ++f)
            got += mc_supports(f, &mc, c.system_id) ? '1' : '0';
        EXPECT_EQ(got, c.features) << c.device << " " << c.major << "." << c.minor << " " << c.system_id;
        // Released before the next row selects a back end on a fresh record.
        vx::motion::release_backend(&mc);
    }
}

TEST(BackendTable, StateCheckWhenTheFirmwareReportsState)
{
    mc_info mc = blank();
    ASSERT_EQ(vx::motion::select_backend(&mc, "COM1"), 0);
    mc.fw_major = 2;
    mc.fw_minor = 3;
    // Indexed by mc_state: at firmware 2.3, state 0 passes and states 1 to 3 each map to their own
    // error.
    const int expected[] = {0, ERR_MC_NEEDS_RESET, ERR_MC_KILL_SWITCH, ERR_MC_MISC};
    for (int state = 0; state < 4; ++state) {
        mc.mc_state = state;
        EXPECT_EQ(mc_check_state(&mc), expected[state]) << state;
    }
    // At firmware 2.2 the state is not consulted, so the same state 3 now gives 0.
    mc.fw_minor = 2;
    EXPECT_EQ(mc_check_state(&mc), 0);
    EXPECT_EQ(mc_check_state(nullptr), ERR_MC_NOT_AVAIL);
    vx::motion::release_backend(&mc);
}

TEST(BackendTable, ZHomeType)
{
    mc_info mc = blank();
    ASSERT_EQ(vx::motion::select_backend(&mc, "COM1"), 0);
    // Without a Z axis the home type reads as 0.
    mc.z_axis = MC_AXIS_NOT_FOUND;
    EXPECT_EQ(mc_get_z_home_type(&mc, 50000), 0);
    mc.z_axis = 2;
    mc.axis[2].active = 1;
    mc.axis[2].home_type = 5;
    // At system id 50000 a configured home type 5 reads as 1, while home type 3 below passes
    // through unchanged.
    EXPECT_EQ(mc_get_z_home_type(&mc, 50000), 1);
    EXPECT_EQ(mc_get_z_home_type(&mc, 65000), 5);   // range B, not A
    mc.axis[2].home_type = 3;
    EXPECT_EQ(mc_get_z_home_type(&mc, 50000), 3);
    mc.axis[2].active = 0;
    // An inactive Z axis also reads as 0, even though its home type is set.
    EXPECT_EQ(mc_get_z_home_type(&mc, 50000), 0);
    vx::motion::release_backend(&mc);
}

TEST(BackendTable, StatusNames)
{
    // Status 5 picks its text from the error code; an error code it does not list (18) still gets
    // a status-5 text. The unknown status 255 and the out-of-range values 0 and 8 get different
    // messages.
    struct Case {
        int status, error;
        const char *name;
    } cases[] = {
        {1, 0, "Axis is moving"},
        {2, 0, "Axis is not moving"},
        {3, 0, "Axis not moving error"},
        {4, 0, "Axis unavailable"},
        {5, 12, "Invalid axis move: axis busy"},
        {5, 17, "Invalid axis move: no home"},
        {5, 22, "Invalid axis move: joystick enabled"},
        {5, 23, "Invalid axis move: move too large"},
        {5, 18, "Invalid axis move: no error ?"},
        {6, 0, "Axis under joystick control"},
        {7, 0, "Kill switch"},
        {255, 0, "unknown status value"},
        {0, 0, "bad status value"},
        {8, 0, "bad status value"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(mc_status_name(c.status, c.error), c.name);
}

TEST(BackendTable, AxisConfigPrintout)
{
    PrintCapture capture;
    mc_info mc = blank();
    mc.axis[1].active = 1;
    mc.axis[1].label = 'Y';
    mc.axis[1].steps = 200;
    mc.axis[1].microsteps = 10;
    mc.axis[1].pitch = 0.5f;
    mc.axis[1].limit_sw = 1;
    mc.axis[1].mode = MC_MODE_ABSOLUTE;
    mc_print_axis_config(&mc);
    const std::string out = capture.text();
    // Axis 0 is inactive, so it prints one short line and the next axis follows at once.
    EXPECT_EQ(out.substr(0, 22), "axis 0\n not active\naxi");
    // Labels are right-aligned to a common width, and floats are printed with six decimals, so a
    // pitch of 0.5 shows as 0.500000.
    EXPECT_NE(out.find("axis 1\n     label: Y\n     steps: 200\nmicrosteps: 10\n     pitch: 0.500000\n"
                       "  limit sw: yes\n home type: 0\n       min: 0.000000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("      mode: abs\n      home: no\n     moved: no\n   pos rep: 0.000000\n    joy on: no\naxis 2\n"),
              std::string::npos);
}

}  // namespace
