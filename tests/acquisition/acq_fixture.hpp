// The acquisition tests' instrument: a simulated camera looking at its own
// world, the stand-in library found by name in a module directory, its INI file
// in a Windows directory of the test's own (SystemRoot), a system calibration
// file, and a guard scope of its own so that tests running side by side never
// meet each other's acquisition guard.
#ifndef VEXA_TESTS_ACQUISITION_ACQ_FIXTURE_HPP
#define VEXA_TESTS_ACQUISITION_ACQ_FIXTURE_HPP

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/acquisition.h"
#include "instrument/sysinfo.h"
#include "sim/camera/sim_camera.hpp"
#include "sim/world/world.hpp"
#include "support/test_support.hpp"

namespace vx::test {

// Two modes: A, 128 x 96 at 8 bits, 60 frames/s; B, 256 x 192 sensor pixels at
// a data scale of 2 (128 x 96 delivered), 12 bits, 30 frames/s.
extern const char *const kIniTwoModes;
// The system calibration of a plain instrument (no CAN board), camera type 2.
extern const char *const kCalPlain;

// An INI file of devices x inputs x modes, every mode 64 x 48 at 8 bits; extra
// lines go into the sections named by their key ("ACQDEVICES", "ACQDEVICE1",
// "ACQDEVICE1.INPUT1", ...).
std::string ini_grid(int devices, int inputs, int modes,
                     const std::vector<std::pair<std::string, std::string>> &extra = {});

class AcqFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Writes the INI file and the calibration file.
    void write_ini(const std::string &text);
    void write_cal(const std::string &text);
    // Points the module search at a stand-in build (a directory under the build).
    void use_modules(const char *dir);
    // Starts the simulated camera with frames of up to width x height x bytes.
    void start_camera(std::uint32_t width = 512, std::uint32_t height = 512, std::uint32_t bytes = 2);
    int init() { return acq_mgrinit(&info_, 0, cal_path_.c_str()); }
    // A frame buffer for the live use's image, released at the end of the test.
    acq_frame_buffer &buffer(std::int32_t width, std::int32_t height, std::int32_t bytes);

    TempDir dir_;
    std::string cal_path_;
    sysInfo info_{};
    vx::sim::World world_;
    std::unique_ptr<vx::sim::SimCamera> camera_;
    std::vector<std::unique_ptr<acq_frame_buffer>> buffers_;
};

}  // namespace vx::test

#endif
