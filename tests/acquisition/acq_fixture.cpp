/*
 * Builds the acquisition tests' surroundings in a temporary directory. SetUp points the
 * environment at that directory and at the module directory, writes the two-mode INI and the plain
 * calibration file, and initialises the system information that init() passes on. start_camera and
 * buffer add a simulated camera and frame buffers on request. TearDown shuts the library down
 * before freeing those buffers and stopping the camera.
 */
#include "acq_fixture.hpp"

#include <random>

#include "platform/process_guard.hpp"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"

namespace vx::test {

// One device with one input; the MODULE line is the text a binding test replaces to name a grabber
// module that does not exist.
const char *const kIniTwoModes = R"([ACQDEVICES]
COUNT=1

[ACQDEVICE1]
NAME=SimGrabber
MODULE=pulsaracq.dll
GRAB DATA BUFFERS=8
DISPLAY TYPE=2
MAX DISPLAY WIDTH=320
MAX DISPLAY HEIGHT=240
ONBOARD PROC=1

[ACQDEVICE1.INPUT1]
NAME=Camera A
PIXEL SIZE=7.4
INVERTXY=0

[ACQDEVICE1.INPUT1.MODE1]
NAME=Mode A
DATA RATE=60
MAX USER WIDTH=128
MAX USER HEIGHT=96
X DATA SCALE=1
Y DATA SCALE=1
DATA RESOLUTION=8
MEAS INTEGRATION PERIOD=10
DATA INTERLACE=0
HORZ. PERIOD=63.5
VERT. PERIOD=8.25
PIXEL CLOCK=12000000
MAN SHUTTER=10

[ACQDEVICE1.INPUT1.MODE2]
NAME=Mode B
DATA RATE=30
MAX USER WIDTH=256
MAX USER HEIGHT=192
X DATA SCALE=2
Y DATA SCALE=2
DATA RESOLUTION=12
MEAS INTEGRATION PERIOD=20
DATA INTERLACE=1
HORZ. PERIOD=64
VERT. PERIOD=16.5
PIXEL CLOCK=24000000
MAN SHUTTER=20
)";

const char *const kCalPlain = R"(# a plain instrument: no CAN board
[system]
system_type: 3
instr_board_type: 9
end
[camera]
camera_type: 2
camera_control: 1
live_mode: 1
end
)";

std::string ini_grid(int devices, int inputs, int modes,
                     const std::vector<std::pair<std::string, std::string>> &extra)
{
    std::string text;
    // Each section is its header, its body, then every extra line keyed by that exact section
    // name, in the order given. The ACQDEVICES section has no body, so anything it needs comes
    // through extra. ini_grid(1, 1, 2) yields ACQDEVICES, ACQDEVICE1, ACQDEVICE1.INPUT1, then its
    // MODE1 and MODE2.
    const auto section = [&](const std::string &name, const std::string &body) {
        text += "[" + name + "]\n" + body;
        for (const auto &[where, line] : extra) {
            if (where == name)
                text += line + "\n";
        }
    };
    section("ACQDEVICES", "");
    for (int d = 1; d <= devices; ++d) {
        const std::string dev = "ACQDEVICE" + std::to_string(d);
        section(dev, "NAME=Grabber " + std::to_string(d) + "\nGRAB DATA BUFFERS=4\n");
        for (int i = 1; i <= inputs; ++i) {
            const std::string in = dev + ".INPUT" + std::to_string(i);
            section(in, "NAME=Camera " + std::to_string(d) + std::to_string(i) + "\n");
            for (int m = 1; m <= modes; ++m) {
                section(in + ".MODE" + std::to_string(m),
                        "NAME=Mode " + std::to_string(m) +
                            "\nDATA RATE=50\nMAX USER WIDTH=64\nMAX USER HEIGHT=48\nDATA RESOLUTION=8\n");
            }
        }
    }
    return text;
}

void AcqFixture::SetUp()
{
    std::random_device seed;
    // Two random values make a scope name that no test running alongside is likely to share; each
    // SetUp call draws a new one.
    const std::string scope = "acq" + std::to_string(seed()) + std::to_string(seed());
    platform::set_env_value(platform::kGuardScopeVariable, scope.c_str());
    platform::set_env_value("SystemRoot", dir_.path().string().c_str());
    platform::set_env_value("DP_CONFIG_DIR", dir_.path().string().c_str());
    platform::set_time_scale(0.01);
    use_modules(VEXA_ACQ_STANDIN_DIR);
    // cal_path_ must be set before write_cal, which writes to it.
    cal_path_ = dir_.file("system.cal");
    write_ini(kIniTwoModes);
    write_cal(kCalPlain);
    sys_info_init(&info_);
}

void AcqFixture::TearDown()
{
    acq_shutdown();
    for (auto &fb : buffers_)
        pl_free_fb(fb.get());
    if (camera_)
        camera_->stop();
}

void AcqFixture::write_ini(const std::string &text)
{
    write_file(dir_.file("DiZez.ini"), text);
}

void AcqFixture::write_cal(const std::string &text)
{
    write_file(cal_path_, text);
}

void AcqFixture::use_modules(const char *dir)
{
    platform::set_env_value("DP_MODULE_DIR", tree_path(dir).c_str());
}

void AcqFixture::start_camera(std::uint32_t width, std::uint32_t height, std::uint32_t bytes)
{
    vx::sim::CameraOptions options;
    options.max_width = width;
    options.max_height = height;
    options.max_bytes_per_pixel = bytes;
    // camera_ is kept even if a check below fails, so TearDown still stops it; ASSERT_TRUE returns
    // only from this function, not from the test.
    camera_ = std::make_unique<vx::sim::SimCamera>(world_, options);
    ASSERT_TRUE(camera_->start());
    ASSERT_TRUE(camera_->export_link());
    world_.update([](vx::sim::WorldState &s) {
        s.light_level = 0.5;
        s.nd_transmission = 1.0;
    });
}

acq_frame_buffer &AcqFixture::buffer(std::int32_t width, std::int32_t height, std::int32_t bytes)
{
    buffers_.push_back(std::make_unique<acq_frame_buffer>());
    // unique_ptr keeps each buffer at a fixed address as the vector grows, so the returned
    // reference stays valid.
    EXPECT_EQ(pl_alloc_fb(buffers_.back().get(), width, height, bytes, 1), 0);
    return *buffers_.back();
}

}  // namespace vx::test
