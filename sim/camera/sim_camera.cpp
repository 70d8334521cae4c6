/*
 * Runs the simulated camera: it creates and formats the shared link, then drives a frame clock on
 * its own thread. run watches the header's grab control and paces frames by rate, skip and time
 * scale. produce renders each frame into a ring slot under the slot's sequence count and then
 * publishes it as latest. start must precede any frames, and stop joins the thread before the
 * block is closed.
 */
#include "sim/camera/sim_camera.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "platform/system.hpp"
#include "platform/time_scale.hpp"

namespace vx::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Two draws from random_device make a collision between cameras on one machine unlikely.
std::string unique_link_name()
{
    std::random_device seed;
    return "vexa-camera-" + std::to_string(seed()) + "-" + std::to_string(seed());
}

}  // namespace

SimCamera::SimCamera(World &world, CameraOptions options) : world_(world), options_(std::move(options))
{
    if (options_.link_name.empty())
        options_.link_name = unique_link_name();
    // At least two slots, so a frame being written does not take the only slot a reader might be
    // copying.
    options_.slots = std::clamp<std::uint32_t>(options_.slots, 2, kCameraMaxSlots);
    options_.max_bytes_per_pixel = std::clamp<std::uint32_t>(options_.max_bytes_per_pixel, 1, 2);
}

SimCamera::~SimCamera()
{
    stop();
}

bool SimCamera::start()
{
    // A second start while running does nothing and reports success.
    if (header_ != nullptr)
        return true;
    const std::uint64_t bytes = camera_link_bytes(options_.max_width, options_.max_height,
                                                  options_.max_bytes_per_pixel, options_.slots);
    if (!memory_.create(options_.link_name.c_str(), static_cast<std::size_t>(bytes)))
        return false;
    header_ = camera_link_format(memory_.data(), options_.max_width, options_.max_height,
                                 options_.max_bytes_per_pixel, options_.slots);
    stopping_ = false;
    // If the thread fails to start, the block is released and header_ is reset so that a later
    // start tries again from scratch.
    if (!thread_.start([this] { run(); })) {
        memory_.close();
        header_ = nullptr;
        return false;
    }
    return true;
}

void SimCamera::stop()
{
    // stopping_ is set before the join so run's loop sees it and returns. The header is cleared
    // before the memory is unmapped, so frames() stops reading it.
    stopping_ = true;
    if (thread_.running())
        thread_.join();
    header_ = nullptr;
    memory_.close();
}

bool SimCamera::export_link() const
{
    return platform::set_env_value(kCameraLinkVariable, options_.link_name.c_str());
}

std::uint64_t SimCamera::frames() const
{
    return header_ != nullptr ? header_->frames_total.load() : 0;
}

void SimCamera::produce(LinkHeader &h, std::uint32_t generation, std::int64_t number)
{
    // The library's settings are clamped to what the block was sized for. For example, with
    // max_bytes_per_pixel 1 a request for 12 bits renders 8, so a frame never overruns its slot.
    const std::int32_t width = std::clamp<std::int32_t>(h.width.load(), 1, static_cast<std::int32_t>(h.max_width));
    const std::int32_t height =
        std::clamp<std::int32_t>(h.height.load(), 1, static_cast<std::int32_t>(h.max_height));
    const std::int32_t bits = std::clamp<std::int32_t>(h.bits.load(), 1, 8 * static_cast<std::int32_t>(h.max_bytes_per_pixel));
    const std::int32_t bytes = bits <= 8 ? 1 : 2;
    const std::int32_t aoi_x = h.aoi_x.load();
    const std::int32_t aoi_y = h.aoi_y.load();
    // The cosine table depends on the geometry, so a changed size or window rebuilds the renderer,
    // and with it a fresh noise table.
    if (!renderer_ || !renderer_->matches(width, height, aoi_x, aoi_y))
        renderer_ = std::make_unique<FrameRenderer>(options_.model, width, height, aoi_x, aoi_y);

    const Exposure exposure = exposure_of(options_.model, world_.snapshot(), h.gain.load(), h.shutter_ms.load());
    // For example, with 8 slots frame 10 goes to slot 2, overwriting frame 2.
    const auto slot_index = static_cast<std::uint32_t>(number % h.slot_count);
    LinkSlot &slot = h.slots[slot_index];
    // Odd while the pixels change; the read-modify-write keeps the pixel writes
    // after it (a fence would do the same, but ThreadSanitizer cannot follow one).
    const std::uint64_t seq = slot.sequence.fetch_add(1, std::memory_order_acq_rel);
    renderer_->render(exposure, bits, camera_link_slot_data(&h, slot_index));
    slot.frame.store(number, std::memory_order_relaxed);
    slot.generation.store(generation, std::memory_order_relaxed);
    slot.width.store(width, std::memory_order_relaxed);
    slot.height.store(height, std::memory_order_relaxed);
    slot.bytes_per_pixel.store(bytes, std::memory_order_relaxed);
    // Adding 2 to the value fetched before the increment makes the count even again, one step past
    // the odd value readers may have seen. The release orders the pixels and slot fields before
    // it.
    slot.sequence.store(seq + 2, std::memory_order_release);
    // latest moves only after the slot is complete, so a reader that acquires latest finds a
    // finished frame.
    h.latest.store(number, std::memory_order_release);
    h.frames_total.fetch_add(1, std::memory_order_relaxed);
}

void SimCamera::run()
{
    LinkHeader &h = *header_;
    // Whatever grab is current when the clock starts is the one it serves.
    std::uint32_t generation = h.generation.load(std::memory_order_acquire);
    h.produced_generation.store(generation, std::memory_order_release);
    std::int64_t next = 0;
    Clock::time_point due = Clock::now();
    while (!stopping_.load()) {
        const std::uint32_t wanted_generation = h.generation.load(std::memory_order_acquire);
        if (wanted_generation != generation) {
            // A new grab: its frames are numbered from 0 again.
            generation = wanted_generation;
            next = 0;
            // latest returns to -1 until the new grab's first frame is written.
            h.latest.store(-1, std::memory_order_release);
            h.produced_generation.store(generation, std::memory_order_release);
            due = Clock::now();
        }
        const std::int64_t wanted = h.frames_wanted.load();
        // The camera idles with no device open, no grab running, or a bounded grab that is done. A
        // frames_wanted of 0 never finishes on its own.
        if (h.open.load() == 0 || h.acquiring.load() == 0 || (wanted > 0 && next >= wanted)) {
            if (wanted > 0 && next >= wanted)
                h.acquiring.store(0, std::memory_order_release);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            // Resetting due keeps an idle spell from being counted as missed frames when the grab
            // resumes.
            due = Clock::now();
            continue;
        }
        const double rate = h.rate.load();
        // A rate that is non-positive, non-finite or absurd falls back to 30 frames per second.
        const double frames_per_second = rate > 0 && rate < 1e6 ? rate : 30.0;
        // For example, 30 fps with skip 2 at scale 1 gives about 66667 us per frame, and at scale
        // 0.01 about 667 us.
        const double period_us =
            1e6 * std::max(h.skip.load(), 1) / frames_per_second * platform::time_scale();
        const Clock::time_point now = Clock::now();
        if (now < due) {
            // The sleep is capped at 5 ms, so stop requests, new grabs and rate changes are
            // noticed promptly.
            std::this_thread::sleep_for(std::min(due - now, std::chrono::duration_cast<Clock::duration>(
                                                                std::chrono::milliseconds(5))));
            continue;
        }
        produce(h, generation, next++);
        // Advancing from the previous due time rather than from now keeps the average rate exact
        // despite late wakeups.
        due += std::chrono::microseconds(static_cast<std::int64_t>(period_us));
        // A camera that fell behind drops the frames it missed rather than
        // delivering them late in a burst.
        if (due < Clock::now())
            due = Clock::now();
    }
}

}  // namespace vx::sim
