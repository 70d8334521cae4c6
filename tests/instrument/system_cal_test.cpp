// The system calibration file: what every keyword fills, the round trip through
// the writer, the example files of the simulated instruments, and how bad lines
// are reported, skipped and counted.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/memory.h"
#include "instrument/sysinfo.h"
#include "instrument/system_cal.h"
#include "support/test_support.hpp"

using vx::test::PrintCapture;
using vx::test::TempDir;

namespace {

// Each test starts from a record set up by sys_info_init and a fresh temporary directory. read()
// never resets info_, so cases read in a loop land in the same record, and values from earlier
// reads stay until a later file sets them again.
class SystemCal : public ::testing::Test {
protected:
    void SetUp() override { sys_info_init(&info_); }
    // The reader allocates the bridge record when it meets can_bridge_mac and hangs it on info_,
    // so the fixture frees it once at the end.
    void TearDown() override { u_mem_free(info_.can.bridge); }

    // Replaces system.cal with the given text on every call and returns the reader's code
    // unchanged. Messages go to whatever PrintCapture the test holds.
    int read(const std::string &text)
    {
        vx::test::write_file(path_, text);
        return sb_read_system_cal(&info_, path_.c_str());
    }

    TempDir dir_;
    // Members are initialised in declaration order, so dir_ exists before its file name is taken
    // here. Moving path_ above dir_ would read an unconstructed directory.
    std::string path_ = dir_.file("system.cal");
    sysInfo info_{};
};

}  // namespace

TEST_F(SystemCal, EveryKeywordFillsItsMember)
{
    // Holds everything the reader prints, so a failing assertion shows the reader's own messages.
    PrintCapture capture;
    ASSERT_EQ(read("# an instrument\n"
                   "[SYSTEM]\n"
                   "  system_type: 30   # HVS with a wave monitor\n"
                   "INSTR_BOARD_TYPE : 8\n"
                   "instr_port: COM7\n"
                   "wave_monitor_port: \"/dev/pts/9\"\n"
                   "sleep_delay: 900\n"
                   "can_bridge_mac: 00-50-c2-1A-2b-3C\n"
                   "pifoc_mode: 2\nscanner_kind: 1\nramp_mux: 1\n"
                   "end\n\n"
                   "[camera]\ncamera_type: 29\ncamera_control: 1\nlive_mode: 1\nbinning: 2\nsubsampling: 4\n"
                   "frame_skip: 3\naoi_origin: 10 , 20\nend\n"
                   "[light]\nlight_type: 2\nagc_target: 200\nav_flag: 1\nnd_level: 4321\n"
                   "led_pwm_frequency: 50000\nled_setup: 7\nend\n"
                   "[motion]\nmotion_cfg_file: \"cfg dir\\motion.cfg\"\nmotion_device: LumetrixX\n"
                   "motion_system_id: 3001\nz_pitch_divisor: 2.5\nfkey_label: Zero\nposition_instrument: 4\n"
                   "position_port: COM9\nposition_direction: 24\nposition_resolution: 0.125\n"
                   "position_channel: 3\nz_reference: 1\nend\n"
                   "[zoom]\nzoom_type: 2\nzoom_positions: 6\nturret_type: 1\nturret_positions: 5\n"
                   "end\n"
                   "[nodes]\ntriple_pzt: 1\nlarge_aperture: 1\nzoom_diffuser: 1\nring_spot_diffuser: 1\n"
                   "dual_brush_motor: 1\nfocus_nd_wheel: 1\nend\n"),
              0)
        << capture.text();
    // A valid file prints nothing, even with comments, indentation, a keyword in capitals, a space
    // before the colon and quoted texts.
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(info_.sysType, 30);
    EXPECT_EQ(info_.instrBdType, 8);
    EXPECT_STREQ(info_.board.portName, "COM7");
    EXPECT_STREQ(info_.wm.portName, "/dev/pts/9");
    EXPECT_EQ(info_.can.sleepDelay, 900);
    ASSERT_NE(info_.can.bridge, nullptr);
    // The address is written with '-' between its bytes in mixed case, and the reader still turns
    // it into these six bytes.
    const std::uint8_t mac[6] = {0x00, 0x50, 0xC2, 0x1A, 0x2B, 0x3C};
    EXPECT_EQ(std::memcmp(info_.can.bridge->macAddress, mac, 6), 0);
    EXPECT_EQ(info_.can.bridge->ipAddress[0], 255);  // not found yet
    EXPECT_EQ(info_.can.pifocMode, 2);
    EXPECT_EQ(info_.can.scanner.kind, 1);
    EXPECT_EQ(info_.can.rampMux, 1);
    EXPECT_EQ(info_.cameraType, 29);
    EXPECT_EQ(info_.camera.cameraControl, 1);
    EXPECT_EQ(info_.camera.liveMode, 1);
    // Binning lands in the live use, while subsampling and frame skip land in the measure use.
    EXPECT_EQ(info_.camera.use[ACQ_USE_LIVE].binning, 2);
    EXPECT_EQ(info_.camera.use[ACQ_USE_MEASURE].subsampling, 4);
    EXPECT_EQ(info_.camera.use[ACQ_USE_MEASURE].frameSkip, 3);
    EXPECT_EQ(info_.camera.aoiOriginX, 10);
    EXPECT_EQ(info_.camera.aoiOriginY, 20);
    EXPECT_EQ(info_.can.lightSource, 2);
    EXPECT_EQ(info_.can.agcTargetLevel, 200);
    EXPECT_EQ(info_.can.avFlag, 1);
    // nd_level fills only entry 2 of ndwLevel.
    EXPECT_EQ(info_.can.ndwLevel[2], 4321);
    EXPECT_EQ(info_.can.ledPwmFrequency, 50000);
    EXPECT_EQ(info_.can.ledSetup, 7);
    EXPECT_STREQ(info_.motion.configFile, "cfg dir\\motion.cfg");
    EXPECT_STREQ(info_.motion.deviceSpec, "LumetrixX");
    EXPECT_EQ(info_.motion.systemId, 3001u);
    EXPECT_FLOAT_EQ(info_.motion.zPitchDivisor, 2.5f);
    EXPECT_STREQ(info_.motion.fkeyLabel, "Zero");
    EXPECT_EQ(info_.position.dmi.devType, 4);
    EXPECT_STREQ(info_.position.dmi.portName, "COM9");
    EXPECT_EQ(info_.position.dmi.direction, 24);
    EXPECT_DOUBLE_EQ(info_.position.dmi.resolution, 0.125);
    EXPECT_EQ(info_.position.dmi.channel, 3);
    EXPECT_EQ(info_.position.zReference, 1);
    EXPECT_EQ(info_.can.zoomType, 2);
    EXPECT_EQ(info_.can.numZoomPositions, 6);
    EXPECT_EQ(info_.can.turretType, 1);
    EXPECT_EQ(info_.can.numTurretPositions, 5);
    // The flags are compared as raw bytes, so this initialiser must list every member in order,
    // zeros and the trailing array included. The six node keywords account for its six ones.
    const can_node_flags all = {1, 1, 0, 0, 1, 1, 1, 0, 1, {0, 0, 0}};
    EXPECT_EQ(std::memcmp(&info_.can.required, &all, sizeof all), 0);
}

TEST_F(SystemCal, WhatTheWriterWritesTheReaderReadsBack)
{
    // Every example instrument, then the record written and read again.
    for (const auto &entry : std::filesystem::directory_iterator(vx::test::tree_path(SIM_INSTRUMENTS_DIR))) {
        SCOPED_TRACE(entry.path().string());
        // Both records start from the same initial state, so only what the file carries can make
        // them differ.
        sysInfo first;
        sys_info_init(&first);
        PrintCapture capture;
        ASSERT_EQ(sb_read_system_cal(&first, entry.path().string().c_str()), 0) << capture.text();
        const std::string copy = dir_.file("copy.cal");
        ASSERT_EQ(sb_write_system_cal(&first, copy.c_str()), 0);
        sysInfo second;
        sys_info_init(&second);
        ASSERT_EQ(sb_read_system_cal(&second, copy.c_str()), 0) << capture.text() << vx::test::read_file(copy);
        // The bridge records are two blocks with the same contents.
        ASSERT_EQ(first.can.bridge == nullptr, second.can.bridge == nullptr);
        // The two bridge blocks have equal contents but different addresses, which would make the
        // whole-record comparison fail. After their contents are compared, the second block is
        // freed and its pointer replaced by the first, and the first is freed once, after the
        // comparison.
        if (first.can.bridge != nullptr) {
            EXPECT_EQ(std::memcmp(first.can.bridge, second.can.bridge, sizeof(BridgeInfo)), 0);
            u_mem_free(second.can.bridge);
            second.can.bridge = first.can.bridge;
        }
        // A byte-for-byte comparison, so every member the reader fills must be written and read
        // back exactly.
        EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0) << vx::test::read_file(copy);
        u_mem_free(first.can.bridge);
    }
}

TEST_F(SystemCal, BadLinesAreReportedSkippedAndCounted)
{
    const struct {
        const char *line;
        std::string message;
    } cases[] = {
        {"system_typo: 4", "Unrecognized token \"system_typo\""},
        {"camera_type: 2", "camera_type belongs in section [camera]"},
        {"instr_board_type 8", "Expected \":\" after instr_board_type"},
        {"sleep_delay: 70000", "70000 out of range [0,65535]"},
        {"ramp_mux: 1 2", "Unexpected \"2\" after ramp_mux"},
        {"can_bridge_mac: 00:50:C2", "\"00:50:C2\" is not a MAC address (XX:XX:XX:XX:XX:XX)"},
        {"instr_port: \"0123456789012345678901234567890123456789012345678901234567890123456789\"",
         "\"0123456789012345678901234567890123456789012345678901234567890123456789\" is longer than 63 characters"},
        {"pifoc_mode:", "Expected a whole number for pifoc_mode"},
        {"pifoc_mode: x", "Expected a whole number for pifoc_mode"},
        {"aoi_origin: 1 2", "Expected \",\" between the two values of aoi_origin"},
        {"end end", "Unexpected \"end\" after \"end\""},
        {"[lights]", "Expected a section name after \"[\", found \"lights\""},
        {"[camera", "Expected \"]\" after \"[camera\""},
        {"] x", "Expected a keyword, found \"]\""},
    };
    for (const auto &c : cases) {
        // The bad line between two good ones, in the section its keyword does
        // not belong to when that is the fault.
        const bool camera = std::strncmp(c.line, "aoi", 3) == 0;
        const std::string text = std::string("[system]\nsystem_type: 23\nend\n[") + (camera ? "camera" : "system") +
                                 "]\n" + c.line + "\nend\n[light]\nled_setup: 3\nend\n";
        PrintCapture capture;
        // One bad line makes the whole read fail, but the reader goes on, as the checks below
        // show.
        EXPECT_EQ(read(text), ERR_SB_CALFILE_INVALID) << c.line;
        EXPECT_EQ(capture.text(), "Error(s) reading system calibration file \"" + path_ + "\":\n" + c.message +
                                      "\nError in line 5.\n")
            << c.line;
        // The good lines around the bad one were read.
        EXPECT_EQ(info_.sysType, 23) << c.line;
        // led_setup comes after the bad line, so its value proves the reading continued past it.
        EXPECT_EQ(info_.can.ledSetup, 3) << c.line;
    }
    // Lines outside any section.
    PrintCapture capture;
    EXPECT_EQ(read("led_setup: 1\nend\n[system]\nsystem_type: 23\nend\n"), ERR_SB_CALFILE_INVALID);
    EXPECT_EQ(capture.text(), "Error(s) reading system calibration file \"" + path_ +
                                  "\":\nled_setup outside a section\nError in line 1.\n"
                                  "\"end\" outside a section\nError in line 2.\n");
}

TEST_F(SystemCal, WindowsLineEndsReadAsAnyOther)
{
    PrintCapture capture;
    // Here a trailing space before CR and lines holding only CR LF are accepted.
    EXPECT_EQ(read("# CR LF\r\n\r\n[system]\r\nsystem_type: 25 \r\n\r\nend\r\n"), 0) << capture.text();
    EXPECT_EQ(info_.sysType, 25);
}

TEST_F(SystemCal, TenMessagesEndTheRead)
{
    std::string text = "[system]\n";
    for (int i = 0; i < 30; ++i)
        text += "nonsense: 1\n";
    text += "system_type: 23\nend\n";
    PrintCapture capture;
    EXPECT_EQ(read(text), ERR_SB_CALFILE_INVALID);
    std::size_t lines = 0;
    for (char c : capture.text())
        lines += c == '\n' ? 1 : 0;
    // The file's name, then five bad lines of two messages each.
    EXPECT_EQ(lines, 1u + 10u);
    EXPECT_NE(capture.text().find("Error in line 6.\n"), std::string::npos);
    EXPECT_EQ(capture.text().find("Error in line 7."), std::string::npos);
    EXPECT_EQ(info_.sysType, 0);
}

TEST_F(SystemCal, MissingFileOrSystemTypeAndNullArguments)
{
    PrintCapture capture;
    // A file without a [system] section and its system_type is incomplete rather than invalid.
    EXPECT_EQ(read("[camera]\ncamera_type: 2\nend\n"), ERR_SB_CALFILE_INCOMPLETE);
    EXPECT_NE(capture.text().find("No system_type in section [system]\n"), std::string::npos);
    // Here the file name points to nothing in the directory.
    EXPECT_EQ(sb_read_system_cal(&info_, dir_.file("none.cal").c_str()), ERR_CANT_READ_FILE);
    EXPECT_EQ(sb_read_system_cal(nullptr, path_.c_str()), ERR_INVALID_PARAM);
    EXPECT_EQ(sb_read_system_cal(&info_, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(sb_write_system_cal(nullptr, path_.c_str()), ERR_INVALID_PARAM);
    // A text a file cannot hold is refused by the writer.
    std::strcpy(info_.board.portName, "say \"hi\"");
    capture.clear();
    EXPECT_EQ(sb_write_system_cal(&info_, path_.c_str()), ERR_INVALID_PARAM);
    EXPECT_NE(capture.text().find("instr_port: \"say \"hi\"\" cannot be written"), std::string::npos) << capture.text();
    // portName still holds the quotes, yet this call gives ERR_CANT_WRITE_FILE. A path in a
    // missing directory is therefore reported instead of the bad text.
    EXPECT_EQ(sb_write_system_cal(&info_, dir_.file("no/such/dir.cal").c_str()), ERR_CANT_WRITE_FILE);
}
