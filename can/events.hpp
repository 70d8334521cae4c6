// Inside the CAN layer: the PDO decoder state that node operations also write.
// Every access takes the event lock, as the event pump's decoding does, so the
// bytes a homing or a zoom read writes never race with the decoder.
#ifndef VEXA_CAN_EVENTS_HPP
#define VEXA_CAN_EVENTS_HPP

#include <cstdint>

namespace vx::can {

// The ND wheel's home-status bits (0x18) and move-state bit (0x02).
struct NdwState {
    std::uint8_t home;
    std::uint8_t move;
};
NdwState ndw_state() noexcept;
// Both from one status byte of the wheel (its status object or its PDO).
void set_ndw_state(std::uint8_t status) noexcept;
// The home status alone (8: searching).
void set_ndw_home_status(std::uint8_t home) noexcept;

// The last zoom position takes position only while none is known (255).
void seed_zoom_position(std::uint8_t position) noexcept;
// No last zoom position, zoom motion idle.
void reset_zoom_decoder() noexcept;

}  // namespace vx::can

#endif
