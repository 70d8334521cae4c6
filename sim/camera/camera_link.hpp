// The camera link: how the simulated camera hands its frames to the stand-in
// acquisition library.
//
// The camera lives in the virtual instrument, next to the world it looks at; the
// stand-in library is a module the acquisition layer loads by name, possibly
// built for another platform or running in another process. They share one
// block of named shared memory (platform/shared_memory.hpp), whose name the
// stand-in finds in the environment variable VEXA_SIM_CAMERA:
//
//   LinkHeader                 settings (written by the library side), control
//                              of the grab, and what the camera produced
//   slot 0 .. slot_count - 1   a ring of frame buffers, slot_bytes each
//
// Everything both sides write is an atomic (lock-free, so it works across
// mappings and processes). A slot is written under a sequence count: odd while
// the camera writes it, even when it is complete; a reader copies a slot and
// checks that the count did not move, or the frame was overwritten under it.
//
// Grabs: the library side sets the number of frames wanted (0: until stopped),
// then bumps the generation and sets acquiring. The camera numbers each
// generation's frames from 0, writes frame n into slot n % slot_count, then
// publishes n as latest. When it has made the frames wanted it clears acquiring.
#ifndef VEXA_SIM_CAMERA_CAMERA_LINK_HPP
#define VEXA_SIM_CAMERA_CAMERA_LINK_HPP

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vx::sim {

constexpr const char *kCameraLinkVariable = "VEXA_SIM_CAMERA";
constexpr std::uint32_t kCameraLinkMagic = 0x5643414Du;  // "VCAM"
constexpr std::uint32_t kCameraLinkVersion = 1;
constexpr std::uint32_t kCameraMaxSlots = 32;

struct alignas(64) LinkSlot {
    std::atomic<std::uint64_t> sequence;   // odd while being written
    std::atomic<std::int64_t> frame;       // frame number within its generation
    std::atomic<std::uint32_t> generation;
    std::atomic<std::int32_t> width;
    std::atomic<std::int32_t> height;
    std::atomic<std::int32_t> bytes_per_pixel;
};

// A double kept in an atomic word.
class AtomicReal {
public:
    void store(double v) { bits_.store(std::bit_cast<std::uint64_t>(v), std::memory_order_release); }
    double load() const { return std::bit_cast<double>(bits_.load(std::memory_order_acquire)); }

private:
    std::atomic<std::uint64_t> bits_;
};

struct LinkHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint64_t total_bytes;
    std::uint32_t slot_count;
    std::uint32_t max_width;
    std::uint32_t max_height;
    std::uint32_t max_bytes_per_pixel;
    std::uint64_t slot_bytes;
    std::uint64_t data_offset;

    // Settings of the open mode, written by the library side.
    std::atomic<std::int32_t> open;        // 1 while a device is open on the link
    std::atomic<std::int32_t> width;       // frame size delivered
    std::atomic<std::int32_t> height;
    std::atomic<std::int32_t> bits;        // bits per pixel (1-16)
    std::atomic<std::int32_t> skip;        // every skip-th frame is delivered (1: all)
    std::atomic<std::int32_t> aoi_x;       // window origin on the sensor
    std::atomic<std::int32_t> aoi_y;
    std::atomic<std::int32_t> trigger;
    AtomicReal rate;                       // frames per second
    AtomicReal gain;                       // linear
    AtomicReal shutter_ms;                 // exposure

    // Grab control.
    std::atomic<std::uint32_t> generation; // bumped by every start
    std::atomic<std::int32_t> acquiring;
    std::atomic<std::int64_t> frames_wanted;

    // What the camera produced.
    std::atomic<std::uint32_t> produced_generation;
    std::atomic<std::int64_t> latest;      // newest complete frame of produced_generation; -1 none
    std::atomic<std::uint64_t> frames_total;

    LinkSlot slots[kCameraMaxSlots];
};

// The size of a link for frames of up to width x height x bytes, slots of them.
std::uint64_t camera_link_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t bytes,
                                std::uint32_t slots);

// Lays a fresh link out in block (camera_link_bytes of it, zero-filled).
LinkHeader *camera_link_format(void *block, std::uint32_t width, std::uint32_t height, std::uint32_t bytes,
                               std::uint32_t slots);

// The header of a mapped link after checking its layout; null when block is no
// link of this version.
LinkHeader *camera_link_check(void *block, std::size_t size);

inline unsigned char *camera_link_slot_data(LinkHeader *h, std::uint32_t slot)
{
    return reinterpret_cast<unsigned char *>(h) + h->data_offset + h->slot_bytes * slot;
}

}  // namespace vx::sim

#endif
