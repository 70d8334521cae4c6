// The virtual instrument's one world model.
//
// Every simulated device reads and changes the same physical state: the CAN
// nodes set the light level and turn the ND wheel, the motion controllers move
// the stage, the camera sees all of it, the position instruments read the stage.
// Devices never keep a private copy of what another device can change; they hold
// a reference to the World of their instrument and read it when they need it.
//
// Thread-safe: devices run on their own threads (serial lines, CAN node timers,
// frame synthesis). Reads take a consistent snapshot; writes go through update()
// with a function that changes the state under the lock.
#ifndef VEXA_SIM_WORLD_WORLD_HPP
#define VEXA_SIM_WORLD_WORLD_HPP

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vx::sim {

struct WorldState {
    // Illumination: the light source's output, 0 (off) to 1 (full).
    double light_level = 0.0;
    // The ND wheel: its position in wheel steps and the transmission that
    // position gives (1 = clear glass). It starts at its clear end (65535);
    // its home position (0) is its densest filter.
    std::int32_t nd_position = 65535;
    double nd_transmission = 1.0;
    // The wheel's optical density from its far end (clear) to its home
    // position (densest): a property of the fitted wheel.
    double nd_density_range = 3.0;
    // The stage, one position per motion axis in millimetres (linear axes) or
    // degrees (rotary axes); axis 2 (Z) is the focus axis.
    std::array<double, 8> stage{};
    // Where the part is in focus along Z, in millimetres.
    double focus_z = 0.0;
    // Zoom and turret as their nodes report them: position index, 0 = first.
    std::int32_t zoom_position = 0;
    std::int32_t turret_position = 0;
};

class World {
public:
    WorldState snapshot() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return state_;
    }

    void update(const std::function<void(WorldState &)> &change)
    {
        std::lock_guard<std::mutex> guard(lock_);
        change(state_);
    }

private:
    mutable std::mutex lock_;
    WorldState state_;
};

}  // namespace vx::sim

#endif
