// The power dispatch by board type and the configuration check that follows a
// good power-on: the compatibility matrix of grabber, camera, software version
// and light, the instrument-on flag, and the board layer's replaceable
// operations. The board layer is outside the library, so a recording stand-in
// for it is installed here; the CAN branch has its own tests against the
// virtual instrument (tests/can).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "instrument/instrument_power.h"
#include "instrument/sysinfo.h"
#include "support/test_support.hpp"

using vx::test::PrintCapture;

namespace {

// What the installed board layer was asked to do, and what it answers.
struct Board {
    std::vector<std::string> calls;
    int on = 0;
    int off = 0;
    int custom = 0;
};
Board g_board;

int board_on(sysInfo *, int32_t a1, int32_t a2, int32_t a3)
{
    g_board.calls.push_back("on " + std::to_string(a1) + " " + std::to_string(a2) + " " + std::to_string(a3));
    return g_board.on;
}
int board_off(sysInfo *, int32_t a1)
{
    g_board.calls.push_back("off " + std::to_string(a1));
    return g_board.off;
}
int board_status(sysInfo *, int32_t, int32_t, int32_t)
{
    g_board.calls.push_back("status");
    return 0;
}
int board_custom(sysInfo *)
{
    g_board.calls.push_back("custom");
    return g_board.custom;
}

class InstPower : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_board = Board{};
        static constexpr inst_board_ops kOps{&board_on, &board_off, &board_status, &board_custom};
        inst_set_board_ops(&kOps);
        sys_info_init(&si);
        si.instrBdType = 1;
        si.instrSwVersion = 20;
        si.cameraType = 1;
        si.frameGrabber = INSTR_FG_NONE;
        si.can.lightSource = 1;
    }
    void TearDown() override { inst_set_board_ops(nullptr); }

    sysInfo si{};
    PrintCapture capture;
};

// One configuration and what inst_on says about it after the board came on.
struct Config {
    const char *name;
    int32_t board;
    int32_t grabber;
    int32_t camera;
    uint8_t version;
    int code;
    const char *message;
};

// Cases are named in test output by their name alone.
void PrintTo(const Config &c, std::ostream *os)
{
    *os << c.name;
}

class Compatibility : public InstPower, public ::testing::WithParamInterface<Config> {};

// A refused configuration powers the board off again and leaves the flag clear;
// an accepted one sets it.
TEST_P(Compatibility, RefusesOnlyWhatDoesNotFit)
{
    const Config &c = GetParam();
    si.instrBdType = c.board;
    si.frameGrabber = c.grabber;
    si.cameraType = c.camera;
    si.instrSwVersion = c.version;
    EXPECT_EQ(inst_on(&si, 1, 2, 3), c.code);
    EXPECT_EQ(capture.text(), c.message);
    const bool custom = c.camera == 12 && c.grabber == INSTR_FG_MATROX && c.code == 0;
    std::vector<std::string> expected{"on 1 2 3"};
    if (custom)
        expected.emplace_back("custom");
    if (c.code != 0)
        expected.emplace_back("off 0");
    EXPECT_EQ(g_board.calls, expected);
    EXPECT_EQ(si.instrumentOn, c.code == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, Compatibility,
    ::testing::Values(
        Config{"UnknownCamera", 1, INSTR_FG_NONE, 0, 20, ERR_SB_INST_CONFIG, "Unknown camera type\n"},
        Config{"CameraLinkE2V", 1, INSTR_FG_CAMERALINK, 29, 20, 0, ""},
        Config{"CameraLinkPia640", 1, INSTR_FG_CAMERALINK, 28, 20, ERR_SB_INST_CONFIG,
               "CameraLink frame grabber is incompatible with camera type PIA640\n"},
        Config{"FireWireDgfly", 1, INSTR_FG_FIREWIRE, 17, 20, 0, ""},
        Config{"FireWireBasler", 1, INSTR_FG_FIREWIRE, 15, 20, ERR_SB_INST_CONFIG,
               "FireWire frame grabber is incompatible with camera type BASLER\n"},
        Config{"FlashBusCustomOnly", 1, INSTR_FG_FLASHBUS, 13, 20, ERR_SB_INST_CONFIG,
               "FlashBus frame grabber is incompatible with camera type TM6710\n"},
        Config{"GigEPia1000", 1, INSTR_FG_GIGE, 30, 20, 0, ""},
        Config{"X64LvdsSu320", 1, INSTR_FG_X64LVDS, 16, 20, 0, ""},
        Config{"RpcNotChecked", 1, INSTR_FG_RPC, 32, 20, 0, ""},
        Config{"ManualNotChecked", 1, INSTR_FG_MANUAL, 28, 20, 0, ""},
        Config{"AnalogueXc7500OldTrvq", 1, INSTR_FG_MATROX, 8, 6, ERR_SB_INST_CONFIG,
               "TRVQ instr software version 6 is incompatible with camera type XC7500."},
        Config{"AnalogueXc7500Trvq7", 1, INSTR_FG_MATROX, 7, 7, 0, ""},
        Config{"AnalogueXc7500OldHvs", 3, INSTR_FG_PULSAR, 7, 5, ERR_SB_INST_CONFIG,
               "HVS instr software version 5 is incompatible with camera type XC7500."},
        Config{"AnalogueXc7500Hvs6", 3, INSTR_FG_PULSAR, 7, 6, 0, ""},
        Config{"AnalogueDigitalCamera", 1, INSTR_FG_PC2VISION, 20, 20, ERR_SB_INST_CONFIG,
               "PC2Vision frame grabber is incompatible with camera type ADIMEC1000\n"},
        Config{"AnalogueInfraCam", 1, INSTR_FG_GENESIS, 10, 20, ERR_SB_INST_CONFIG,
               "Genesis frame grabber is incompatible with camera type INFRACAMA\n"},
        Config{"AnalogueImperx", 1, INSTR_FG_CORONA, 19, 20, 0, ""},
        Config{"AnalogueCustomOldTrvq", 1, INSTR_FG_MATROX, 12, 12, ERR_SB_INST_CONFIG,
               "TRVQ instr software version 12 is incompatible with camera type CUSTOM."},
        Config{"AnalogueCustomOldHvs", 3, INSTR_FG_MATROX, 12, 7, ERR_SB_INST_CONFIG,
               "HVS instr software version 7 is incompatible with camera type CUSTOM."},
        Config{"AnalogueCustom", 1, INSTR_FG_MATROX, 12, 13, 0, ""}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(InstPower, CustomCameraSetUpErrorIsTheResult)
{
    si.frameGrabber = INSTR_FG_BANDIT;
    si.cameraType = 12;
    g_board.custom = ERR_HW_FAIL;
    EXPECT_EQ(inst_on(&si, 0, 0, 0), ERR_HW_FAIL);
    EXPECT_EQ(si.instrumentOn, 0);
    EXPECT_EQ(g_board.calls, (std::vector<std::string>{"on 0 0 0", "custom", "off 0"}));
}

// Light type 0 after a good board power-on: refused, and the board goes off.
TEST_F(InstPower, UnknownLightTypePowersTheBoardOffAgain)
{
    for (uint8_t light : {uint8_t{0}, uint8_t{6}}) {
        g_board.calls.clear();
        capture.clear();
        si.can.lightSource = light;
        EXPECT_EQ(inst_on(&si, 0, 0, 0), ERR_SB_INST_CONFIG);
        EXPECT_EQ(capture.text(), "Unknown light type\n");
        EXPECT_EQ(g_board.calls, (std::vector<std::string>{"on 0 0 0", "off 0"}));
        EXPECT_EQ(si.instrumentOn, 0);
    }
}

// A board that fails to come on is returned unchanged, unchecked, with the flag
// clear, so power-off then does nothing.
TEST_F(InstPower, FailedBoardPowerOnLeavesItOff)
{
    g_board.on = ERR_HW_FAIL;
    si.cameraType = 0;
    EXPECT_EQ(inst_on(&si, 0, 0, 0), ERR_HW_FAIL);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(si.instrumentOn, 0);
    EXPECT_EQ(inst_off(&si, 5), 0);
    EXPECT_EQ(g_board.calls, std::vector<std::string>{"on 0 0 0"});
}

// Power-off passes its argument, clears the flag whatever the board answers, and
// a second power-off does nothing.
TEST_F(InstPower, OffClearsTheFlagWhateverTheBoardSays)
{
    ASSERT_EQ(inst_on(&si, 0, 0, 0), 0);
    g_board.off = ERR_HW_FAIL;
    EXPECT_EQ(inst_off(&si, 5), ERR_HW_FAIL);
    EXPECT_EQ(si.instrumentOn, 0);
    EXPECT_EQ(inst_off(&si, 5), 0);
    EXPECT_EQ(g_board.calls, (std::vector<std::string>{"on 0 0 0", "off 5"}));
}

// The camera-specific flag: boards 1, 3, 6 with cameras 4, 10, 11; board 5 always.
TEST_F(InstPower, CameraSpecificFlag)
{
    struct Case {
        int32_t board;
        int32_t camera;
        uint8_t flag;
    };
    for (const Case &c : {Case{1, 4, 1}, Case{3, 10, 1}, Case{6, 11, 1}, Case{7, 11, 0}, Case{1, 5, 0},
                          Case{5, 1, 1}}) {
        si.instrBdType = c.board;
        si.cameraType = c.camera;
        si.cameraSpecific = 0;
        si.instrumentOn = 0;
        ASSERT_EQ(inst_on(&si, 0, 0, 0), 0) << c.board << " " << c.camera;
        EXPECT_EQ(si.cameraSpecific, c.flag) << c.board << " " << c.camera;
    }
}

// No board: nothing to do, and the checks still apply. Unknown boards are
// refused by all four calls without reaching the board layer.
TEST_F(InstPower, NoBoardAndUnknownBoards)
{
    si.instrBdType = INSTR_BD_NONE;
    EXPECT_EQ(inst_on(&si, 0, 0, 0), 0);
    EXPECT_EQ(si.instrumentOn, 1);
    EXPECT_EQ(inst_status(&si, 0, 0, 0), 0);
    EXPECT_EQ(inst_reset(&si), 0);
    EXPECT_EQ(inst_off(&si, 0), 0);
    for (int32_t board : {0, 2, 4, 10, -1}) {
        si.instrBdType = board;
        si.instrumentOn = 1;
        EXPECT_EQ(inst_on(&si, 0, 0, 0), ERR_WRONG_INSTR_BOARD);
        EXPECT_EQ(inst_off(&si, 0), ERR_WRONG_INSTR_BOARD);
        EXPECT_EQ(si.instrumentOn, 0);
        EXPECT_EQ(inst_status(&si, 0, 0, 0), ERR_WRONG_INSTR_BOARD);
        EXPECT_EQ(inst_reset(&si), ERR_WRONG_INSTR_BOARD);
    }
    EXPECT_TRUE(g_board.calls.empty());
    EXPECT_EQ(inst_on(nullptr, 0, 0, 0), ERR_SYS_INFO_NOT_AVAIL);
}

// Without a board layer each operation says so and gives ERR_NOT_IMPLEMENTED;
// a table with gaps keeps the default for them.
TEST_F(InstPower, BoardLayerDefaultsSayWhatIsMissing)
{
    static constexpr inst_board_ops kOnlyStatus{nullptr, nullptr, &board_status, nullptr};
    inst_set_board_ops(&kOnlyStatus);
    si.instrBdType = 3;
    EXPECT_EQ(inst_on(&si, 0, 0, 0), ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(capture.text(), "inst_on: no board layer installed for instrBdType 3\n");
    EXPECT_EQ(inst_status(&si, 0, 0, 0), 0);
    EXPECT_EQ(g_board.calls, std::vector<std::string>{"status"});
    si.instrumentOn = 1;
    capture.clear();
    EXPECT_EQ(inst_off(&si, 0), ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(capture.text(), "inst_off: no board layer installed for instrBdType 3\n");
}

}  // namespace
