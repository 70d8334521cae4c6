/*
 * Sizes, lays out and validates the shared block of a camera link. The header comes first, rounded
 * up to 64 bytes, then slot_count frame buffers of equal size, each also rounded to 64. The camera
 * side calls camera_link_format on a freshly created block, and a mapping side calls
 * camera_link_check before trusting the header.
 */
#include "sim/camera/camera_link.hpp"

#include <new>

namespace vx::sim {
namespace {

constexpr std::uint64_t kAlign = 64;

std::uint64_t round_up(std::uint64_t n)
{
    // Rounds n up to a multiple of kAlign. For example, 100 becomes (100 + 63) / 64 * 64 = 128,
    // and 128 stays 128.
    return (n + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

std::uint64_t camera_link_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t bytes,
                                std::uint32_t slots)
{
    const std::uint64_t slot = round_up(static_cast<std::uint64_t>(width) * height * bytes);
    return round_up(sizeof(LinkHeader)) + slot * slots;
}

LinkHeader *camera_link_format(void *block, std::uint32_t width, std::uint32_t height, std::uint32_t bytes,
                               std::uint32_t slots)
{
    // Placement new with {} value-initializes every field and atomic to zero before the defaults
    // below are set.
    auto *h = new (block) LinkHeader{};
    h->magic = kCameraLinkMagic;
    h->version = kCameraLinkVersion;
    h->slot_count = slots;
    h->max_width = width;
    h->max_height = height;
    h->max_bytes_per_pixel = bytes;
    h->slot_bytes = round_up(static_cast<std::uint64_t>(width) * height * bytes);
    h->data_offset = round_up(sizeof(LinkHeader));
    h->total_bytes = camera_link_bytes(width, height, bytes, slots);
    h->skip.store(1);
    h->gain.store(1.0);
    h->rate.store(30.0);
    // -1 means no frame has been published yet.
    h->latest.store(-1);
    return h;
}

LinkHeader *camera_link_check(void *block, std::size_t size)
{
    if (block == nullptr || size < sizeof(LinkHeader))
        return nullptr;
    auto *h = static_cast<LinkHeader *>(block);
    // A block that is too small for its own total_bytes, or whose slot count is outside
    // 1..kCameraMaxSlots, is rejected as no link.
    if (h->magic != kCameraLinkMagic || h->version != kCameraLinkVersion || h->slot_count == 0 ||
        h->slot_count > kCameraMaxSlots || h->total_bytes > size)
        return nullptr;
    return h;
}

}  // namespace vx::sim
