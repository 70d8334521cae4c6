// The PMAC family's pieces shared by its files (internal). Every helper checks
// the record (ERR_MC_NOT_AVAIL, ERR_MC_WRONG_MC), the id and the value type,
// drains the board first and applies the state bytes it printed; none prints.
#ifndef VEXA_MOTION_PMAC_BACKEND_HPP
#define VEXA_MOTION_PMAC_BACKEND_HPP

#include <cstdint>

#include "devices/device_table.h"
#include "motion/motion.h"

namespace vx::motion::pmac {

std::int32_t board_of(const mc_info *mc) noexcept;
// The state bytes the board printed set mc_state (0x05: kill switch, 0x03:
// reset).
void note_state(mc_info *mc) noexcept;

int general(mc_info *mc, int id, std::int32_t &value) noexcept;
int set_general(mc_info *mc, int id, std::int32_t value) noexcept;
int interrupt(mc_info *mc, int id, std::int32_t &value) noexcept;
int set_interrupt(mc_info *mc, int id, std::int32_t value) noexcept;
int action_var(mc_info *mc, int id, std::int32_t &value) noexcept;
int set_action_var(mc_info *mc, int id, std::int32_t value) noexcept;
int motor_long(mc_info *mc, std::uint16_t axis, int id, std::int32_t &value) noexcept;
int motor_double(mc_info *mc, std::uint16_t axis, int id, double &value) noexcept;
int set_motor(mc_info *mc, std::uint16_t axis, int id, double value, bool is_double) noexcept;

// How the device worker polls the controller: link kind 2, the interrupt event.
const dev_mc_link &link() noexcept;

}  // namespace vx::motion::pmac

#endif
