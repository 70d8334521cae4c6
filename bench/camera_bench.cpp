// Camera and gain-control benchmarks: frame copies through the acquisition
// layer, the simulated camera's synthesis, the gain control's histogram, how
// quickly gain control stops, and the closed loop on the simulated instrument.
// They print figures and never fail on timing.
//   camera_bench MODULE_DIR [CSV_DIR]
// MODULE_DIR holds the stand-in libraries (VexaCANopen, DiZez, pulsaracq); the
// closed loop's frame-by-frame record goes to CSV_DIR/agc_<start>.csv.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/acquisition.h"
#include "can/agc_law.hpp"
#include "can/can_agc.h"
#include "can/can_events.h"
#include "core/print.h"
#include "instrument/sysinfo.h"
#include "platform/process_guard.hpp"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"
#include "sim/camera/camera_model.hpp"
#include "sim/camera/sim_camera.hpp"
#include "sim/rig/hvs_rig.hpp"
#include "timing.hpp"

namespace {

using vx::bench::Clock;
using vx::bench::median;
using vx::bench::ms_since;

// A scratch directory under the system temporary directory, named with one random_device value,
// created on construction and removed with its contents on destruction. Remove errors go into an
// ignored error_code, so destruction does not throw.
struct WorkDir {
    std::filesystem::path path;
    WorkDir()
    {
        std::random_device seed;
        path = std::filesystem::temp_directory_path() / ("vexa-camera-bench-" + std::to_string(seed()));
        std::filesystem::create_directories(path);
    }
    ~WorkDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Replaces the file at p with exactly the bytes of text; binary mode means no line-ending
// translation.
void write(const std::filesystem::path &p, const std::string &text)
{
    std::FILE *f = std::fopen(p.string().c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Copies of one 8-bit megapixel (1024 x 1024) frame through pl_copy_fb.
void bench_copy(const std::string &modules)
{
    // All three directory variables are set before the camera and acq_mgrinit start; the ini and
    // cal files below are written into the work directory two of them name, and modules come from
    // the command line.
    WorkDir dir;
    vx::platform::set_env_value("SystemRoot", dir.path.string().c_str());
    vx::platform::set_env_value("DP_CONFIG_DIR", dir.path.string().c_str());
    vx::platform::set_env_value("DP_MODULE_DIR", modules.c_str());
    vx::platform::set_env_value(vx::platform::kGuardScopeVariable, "camera-bench");
    // One device, one input and one mode, 1024 x 1024 at 8-bit resolution, which matches the
    // buffer allocated below.
    write(dir.path / "DiZez.ini",
          "[ACQDEVICE1]\nNAME=G\n[ACQDEVICE1.INPUT1]\nNAME=C\n[ACQDEVICE1.INPUT1.MODE1]\nNAME=M\n"
          "DATA RATE=200\nMAX USER WIDTH=1024\nMAX USER HEIGHT=1024\nDATA RESOLUTION=8\nMAN SHUTTER=10\n");
    write(dir.path / "system.cal", "[system]\nsystem_type: 3\ninstr_board_type: 9\nend\n");
    vx::sim::World world;
    world.update([](vx::sim::WorldState &s) { s.light_level = 0.5; });
    vx::sim::CameraOptions options;
    // One byte per pixel, matching the 8-bit mode in the ini file.
    options.max_bytes_per_pixel = 1;
    vx::sim::SimCamera camera(world, options);
    camera.start();
    camera.export_link();
    sysInfo info;
    sys_info_init(&info);
    // Silenced while the acquisition layer starts and runs; restored with nullptr once it has shut
    // down.
    u_set_print_hook(u_print_none);
    // Short-circuit: grabbing is not started when acq_mgrinit fails, and either failure ends the
    // bench with one line.
    if (acq_mgrinit(&info, 0, (dir.path / "system.cal").string().c_str()) != 0 || pl_grab_frames(0, 0) != 0) {
        std::printf("copy: the acquisition system did not start\n");
        return;
    }
    acq_frame_buffer fb{};
    // A 1024 x 1024 buffer, the size of the mode in DiZez.ini.
    pl_alloc_fb(&fb, 1024, 1024, 1, 1);
    // A first pl_copy_frame runs before timing and is kept out of the measured loop.
    pl_copy_frame(&fb, 0, 5.0);
    std::vector<double> times;
    // Each of the 400 copies is timed alone; the first nonzero return stops the loop, and the
    // failing copy's time is already in times, so times is never empty.
    for (int i = 0; i < 400; ++i) {
        const auto t0 = Clock::now();
        const int rc = pl_copy_fb(&fb);
        times.push_back(ms_since(t0));
        if (rc != 0) {
            std::printf("copy: failed with %d\n", rc);
            break;
        }
    }
    pl_free_fb(&fb);
    acq_shutdown();
    u_set_print_hook(nullptr);
    // The frame is 1024 x 1024 = 1,048,576 pixels, reported as one megapixel, so the time per copy
    // is the time per megapixel.
    std::printf("copy: 1024x1024 8-bit frame through pl_copy_fb: median %.3f ms, best %.3f ms per megapixel "
                "(goal <= 0.5 ms)\n",
                median(times), *std::min_element(times.begin(), times.end()));
}

// For 8 and 12 bits, one untimed render and then 100 timed ones. A frame is 1.048576 million
// pixels, so frames * 1.048576 / s is megapixels per second: 100 frames in 0.5 s gives about 210.
void bench_synthesis()
{
    vx::sim::CameraModel model;
    vx::sim::WorldState world;
    world.light_level = 0.5;
    for (int bits : {8, 12}) {
        vx::sim::FrameRenderer renderer(model, 1024, 1024);
        std::vector<std::uint16_t> out(1024 * 1024);
        const vx::sim::Exposure e = vx::sim::exposure_of(model, world, 1, 10);
        renderer.render(e, bits, out.data());
        const int frames = 100;
        const auto t0 = Clock::now();
        for (int i = 0; i < frames; ++i)
            renderer.render(e, bits, out.data());
        const double s = ms_since(t0) / 1000;
        std::printf("synthesis: %d-bit 1024x1024 frames: %.0f megapixels/s (goal >= 200)\n", bits,
                    frames * 1.048576 / s);
    }
}

// Fills one frame with normally distributed values (mean 30000, deviation 8000, fixed seed 7, so
// each run sees the same frame), clamped to 0-65535, then times 100 rounds of histogram plus
// bright level on it.
void bench_histogram()
{
    std::vector<std::uint16_t> frame(1024 * 1024);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(30000, 8000);
    for (auto &p : frame)
        p = static_cast<std::uint16_t>(std::clamp(noise(random), 0.0, 65535.0));
    std::vector<std::uint32_t> hist(65536);
    std::vector<double> times;
    std::uint32_t bright = 0;
    for (int i = 0; i < 100; ++i) {
        const auto t0 = Clock::now();
        vx::can::agc_histogram(frame.data(), 2, 1024, 1024, 1024, 65535, hist.data());
        bright = vx::can::agc_bright_level(hist.data(), 65535);
        times.push_back(ms_since(t0));
    }
    // The bright level printed comes from the last round; every round reads the same frame.
    std::printf("histogram: 1024x1024 16-bit frame, histogram and bright level (%u): median %.3f ms, best %.3f ms "
                "(goal <= 2 ms)\n",
                bright, median(times), *std::min_element(times.begin(), times.end()));
}

// Polls cond every 200 µs until it is true or limit_ms have passed, returning false on timeout;
// with limit_ms of 0 the loop does not run and cond is never called.
bool wait_for(const std::function<bool()> &cond, int limit_ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// A zero-initialised status filled by can_agc_get_status and returned by value as a snapshot.
can_agc_status agc_status()
{
    can_agc_status s{};
    can_agc_get_status(&s);
    return s;
}

// How long can_agc_stop_thread takes from the loop's states, at real time.
void bench_stop(vx::sim::HvsRig &rig)
{
    // The rig's own record, shared with the gain control and the event registration below.
    sysInfo &si = rig.record();
    struct State {
        const char *name;
        std::function<void()> arrange;
    };
    // Each entry brings the running gain control into one state before the stop is timed; the
    // lambdas hold rig and si by reference.
    const State states[] = {
        {"just started", [] {}},
        {"on target (100 ms pause)", [&] {
             // "On target" is taken as more than three frames analysed; the wait's result is
             // ignored, so after 30 s the stop is timed anyway.
             wait_for([] { return agc_status().framesAnalysed > 3; }, 30000);
         }},
        {"after a wheel move (skipping frames)", [&] {
             // Level 0 differs from the 20000 each round starts at, so a wheel move follows; the
             // wait is for wheelMoves to pass the count read after set_wheel, and 120 ms more
             // leave the loop in that state.
             rig.set_wheel(0);
             const int moves = agc_status().wheelMoves;
             wait_for([&] { return agc_status().wheelMoves > moves; }, 30000);
             std::this_thread::sleep_for(std::chrono::milliseconds(120));
         }},
        {"waiting for frames that do not come", [&] {
             // Grabbing stops, so the loop waits for frames; pl_grab_frames at the top of the next
             // round starts it again.
             pl_stop_grab();
             std::this_thread::sleep_for(std::chrono::milliseconds(120));
         }},
        {"waiting for a wheel that never reports", [&] {
             // Events are unregistered so the wheel's report cannot arrive, then the wheel is sent
             // to 65535.
             can_register_events(&si, 0);
             rig.set_wheel(65535);
             const int moves = agc_status().wheelMoves;
             wait_for([&] { return agc_status().wheelMoves > moves; }, 30000);
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
         }},
    };
    double worst = 0;
    // Each round registers events, starts grabbing, sets the wheel to 20000 and starts the gain
    // control before arranging its state; only can_agc_stop_thread is inside the timing.
    for (const State &s : states) {
        can_register_events(&si, 1);
        pl_grab_frames(0, 0);
        rig.set_wheel(20000);
        can_agc_start(&si, 1);
        s.arrange();
        const auto t0 = Clock::now();
        const int rc = can_agc_stop_thread();
        const double ms = ms_since(t0);
        worst = std::max(worst, ms);
        std::printf("stop: %-40s %7.2f ms (rc %d)\n", s.name, ms, rc);
    }
    // The last round left events unregistered, so they are registered again before the closed-loop
    // benches.
    can_register_events(&si, 1);
    std::printf("stop: slowest %.2f ms (goal <= 250 ms)\n", worst);
}

// The closed loop from a far-off wheel level: frames until the gain control's
// own measure is within the band, with the record of every frame it took.
void bench_closed_loop(vx::sim::HvsRig &rig, const char *name, std::int32_t start, const std::string &csv_dir)
{
    sysInfo &si = rig.record();
    // The wheel is set and its brightness measured before the gain control starts; row 0 of the
    // record holds these starting values.
    rig.set_wheel(start);
    const std::uint32_t first = rig.bright_level();
    const can_agc_status before = agc_status();
    const std::uint64_t camera_before = rig.camera().frames();
    std::string csv = "frame,bright,level\n";
    csv += "0," + std::to_string(first) + "," + std::to_string(start) + "\n";
    const auto t0 = Clock::now();
    can_agc_start(&si, 1);
    int seen = 0;
    int reached = -1;
    double reached_ms = 0;
    std::uint64_t camera_frames = 0;
    can_agc_status at_reach{};
    // Ends after 60 s, after 200 frames taken, or ten frames after the band is first reached.
    while (ms_since(t0) < 60000 && seen < 200) {
        const can_agc_status s = agc_status();
        // Counted from the status before this run, so frames from earlier runs are excluded; when
        // no new frame was taken it sleeps 200 µs and polls again.
        const int taken = s.framesTaken - before.framesTaken;
        if (taken == seen) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        seen = taken;
        // A skipped frame keeps the last analysed frame's value.
        const bool analysed = s.framesAnalysed > before.framesAnalysed;
        // Before this run's first analysed frame, the row shows the brightness measured at the
        // start.
        const int bright = analysed ? s.lastBright : static_cast<int>(first);
        csv += std::to_string(taken) + "," + std::to_string(bright) + "," + std::to_string(rig.wheel()) + "\n";
        // Both values are scaled as (v + 1) / 256, so bright 127 and target 127 both give 0.5;
        // only the first analysed frame inside kAgcTolerance sets reached and its figures.
        if (reached < 0 && analysed &&
            std::fabs((bright + 1.0) / 256.0 - (si.can.agcTargetLevel + 1.0) / 256.0) <= vx::can::kAgcTolerance) {
            reached = taken;
            reached_ms = ms_since(t0);
            camera_frames = rig.camera().frames() - camera_before;
            at_reach = s;
        }
        // Ten more frames are recorded after reaching the band, so the record shows whether the
        // level stays there.
        if (reached >= 0 && seen >= reached + 10)
            break;
    }
    can_agc_stop_thread();
    write(std::filesystem::path(csv_dir) / (std::string("agc_") + name + ".csv"), csv);
    // When the band is never reached, reached prints -1 and the analysed and wheel-move figures
    // are taken from a zeroed status.
    std::printf("closed loop from %s (level %d, bright %u of 255, target %u): in band after %d frames taken "
                "(%d analysed, %d wheel moves), %.2f s, %llu camera frames (goal <= 30 frames)\n",
                name, start, first, si.can.agcTargetLevel, reached, at_reach.framesAnalysed - before.framesAnalysed,
                at_reach.wheelMoves - before.wheelMoves, reached_ms / 1000, static_cast<unsigned long long>(camera_frames));
}

// The wheel level at which the image is ratio times as bright as the target:
// the level of the target found by halving (the image darkens as the level
// rises), then moved by the density that ratio takes.
std::int32_t level_for(vx::sim::HvsRig &rig, double ratio, double density_range)
{
    // Fourteen halvings of 0-65535: lo keeps a level at least as bright as the target and hi one
    // darker, so lo ends within about 65535 / 2^14 = 4 levels of the crossing.
    const double target = rig.record().can.agcTargetLevel;
    std::int32_t lo = 0;
    std::int32_t hi = 65535;
    for (int i = 0; i < 14; ++i) {
        const std::int32_t mid = (lo + hi) / 2;
        rig.set_wheel(mid);
        if (rig.bright_level() >= target)
            lo = mid;
        else
            hi = mid;
    }
    // The offset is log10(ratio) * 65535 / density_range. For ratio 4 on a range of 3, 0.602 *
    // 21845 is about 13152 levels lower, which is brighter; ratio 0.25 gives the same amount
    // higher. The result is clamped to 0-65535.
    const double level = lo - std::log10(ratio) * 65535.0 / density_range;
    return static_cast<std::int32_t>(std::clamp(level, 0.0, 65535.0));
}

}  // namespace

int main(int argc, char **argv)
{
    // MODULE_DIR is required; without it the usage line is printed and the exit code is 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE_DIR [CSV_DIR]\n", argv[0]);
        return 2;
    }
    const std::string modules = argv[1];
    const std::string csv_dir = argc > 2 ? argv[2] : ".";
    // Synthesis and histogram need no modules; the copy bench uses the module directory.
    bench_synthesis();
    bench_histogram();
    bench_copy(modules);

    u_set_print_hook(u_print_none);
    // The instrument as simulated (a wheel of optical density 0-3), then one whose
    // wheel spans the density the gain control's steps are scaled for.
    for (double density : {3.0, 9.0}) {
        // A fresh work directory for each density; the rig is declared after it and so is
        // destroyed first, before remove_all runs.
        WorkDir dir;
        vx::sim::RigOptions options;
        options.work_dir = dir.path.string();
        options.module_dir = modules;
        options.nd_density_range = density;
        vx::sim::HvsRig rig(options);
        std::string why;
        // A rig that fails to start ends the program with 1 and the reason printed.
        if (!rig.start(why)) {
            std::printf("rig: %s\n", why.c_str());
            return 1;
        }
        std::printf("ND wheel of optical density 0-%g:\n", density);
        // The stop bench runs only with the 0-3 wheel.
        if (density == 3.0)
            bench_stop(rig);
        // Gives "od3_" or "od9_", so the records go to agc_od3_bright.csv, agc_od3_dark.csv and
        // the same names for od9.
        const std::string tag = "od" + std::to_string(static_cast<int>(density)) + "_";
        // Far off: four times and a quarter of the target brightness.
        bench_closed_loop(rig, (tag + "bright").c_str(), level_for(rig, 4.0, density), csv_dir);
        bench_closed_loop(rig, (tag + "dark").c_str(), level_for(rig, 0.25, density), csv_dir);
        rig.stop();
    }
    u_set_print_hook(nullptr);
    return 0;
}
