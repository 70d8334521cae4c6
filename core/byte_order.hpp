// Fixed byte orders in memory buffers: the one place that turns numbers into and
// out of big-endian (the instrument's binary files, the ramp data file, CAN
// payloads of the bridge protocol) and little-endian (the wave monitor's replies,
// CANopen object values) byte sequences.
//
// Every function reads or writes through a byte pointer, so the buffer needs no
// alignment, and the result is the same on a host of either order. The loads and
// stores are written as whole-word swaps, which compilers turn into one
// byte-swap instruction: the array conversion loops of the binary writer run
// through them.
#ifndef VEXA_CORE_BYTE_ORDER_HPP
#define VEXA_CORE_BYTE_ORDER_HPP

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace vx {

// The value with its bytes in the other order.
constexpr std::uint16_t byte_swap(std::uint16_t v) noexcept
{
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

constexpr std::uint32_t byte_swap(std::uint32_t v) noexcept
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

constexpr std::uint64_t byte_swap(std::uint64_t v) noexcept
{
    return (static_cast<std::uint64_t>(byte_swap(static_cast<std::uint32_t>(v))) << 32) |
           byte_swap(static_cast<std::uint32_t>(v >> 32));
}

namespace byte_order_detail {

template <typename T>
using Bits = std::conditional_t<sizeof(T) == 2, std::uint16_t,
             std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;

template <typename T, std::endian Order>
T load(const void *p) noexcept
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    Bits<T> bits;
    std::memcpy(&bits, p, sizeof bits);
    if constexpr (std::endian::native != Order)
        bits = byte_swap(bits);
    return std::bit_cast<T>(bits);
}

template <typename T, std::endian Order>
void store(void *p, T value) noexcept
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    auto bits = std::bit_cast<Bits<T>>(value);
    if constexpr (std::endian::native != Order)
        bits = byte_swap(bits);
    std::memcpy(p, &bits, sizeof bits);
}

}  // namespace byte_order_detail

// T is any 2-, 4- or 8-byte integer, float or double.
template <typename T>
T load_be(const void *p) noexcept
{
    return byte_order_detail::load<T, std::endian::big>(p);
}

template <typename T>
T load_le(const void *p) noexcept
{
    return byte_order_detail::load<T, std::endian::little>(p);
}

template <typename T>
void store_be(void *p, T value) noexcept
{
    byte_order_detail::store<T, std::endian::big>(p, value);
}

template <typename T>
void store_le(void *p, T value) noexcept
{
    byte_order_detail::store<T, std::endian::little>(p, value);
}

namespace byte_order_detail {

// Turns count elements in place between the host's order and Order (the same
// operation both ways; nothing to do when the two agree).
template <std::endian Order, typename T>
void in_place(T *first, std::size_t count) noexcept
{
    if constexpr (std::endian::native != Order) {
        auto *bytes = reinterpret_cast<unsigned char *>(first);
        for (std::size_t i = 0; i < count; ++i)
            store<T, Order>(bytes + i * sizeof(T), load<T, std::endian::native>(bytes + i * sizeof(T)));
    }
}

}  // namespace byte_order_detail

// Turns count elements of T in place between the host's order and big-endian
// (the same operation both ways), for records read or written as a whole.
template <typename T>
void big_endian_in_place(T *first, std::size_t count) noexcept
{
    byte_order_detail::in_place<std::endian::big>(first, count);
}

// The same between the host's order and little-endian.
template <typename T>
void little_endian_in_place(T *first, std::size_t count) noexcept
{
    byte_order_detail::in_place<std::endian::little>(first, count);
}

// Stores count 32-bit values big-endian, one after the other, at out: the binary
// writer's array conversion. On x86-64 it swaps 16 bytes at a time (SSE2, which
// every such processor has); elsewhere element by element.
inline void store_be_array(void *out, const std::uint32_t *values, std::size_t count) noexcept
{
    auto *bytes = static_cast<unsigned char *>(out);
    const std::uint32_t *const last = values + count;
#if defined(__SSE2__) || defined(_M_X64)
    if constexpr (std::endian::native == std::endian::little) {
        for (const std::uint32_t *const whole = values + (count & ~std::size_t{3}); values < whole;
             values += 4, bytes += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values));
            v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // bytes within halves
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);   // halves within words
            _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), v);
        }
    }
#endif
    for (; values < last; ++values, bytes += 4)
        store_be<std::uint32_t>(bytes, *values);
}

}  // namespace vx

#endif
