// The wrapper-library family's pieces shared by its files (internal).
#ifndef VEXA_MOTION_BACKEND_WRAPPER_HPP
#define VEXA_MOTION_BACKEND_WRAPPER_HPP

#include <cstdint>

#include "devices/device_table.h"
#include "motion/motion.h"

namespace vx::motion::qmx {

// The family's axes 0 to 5; 6 (like 8) means all of them.
constexpr std::uint16_t kAxes = 6;

// How the device worker asks the library for pending events (link kind 3, the
// open connection's HasEvent_MWI). Set by the open before the controller is
// registered.
const dev_mc_link &link() noexcept;
void set_link_comm(std::int64_t comm) noexcept;

// Prints "<name> failed: <code name>; <the library's error text>" for a
// nonzero rc and returns it.
int report(const mc_info *mc, const char *name, int rc);

// Open threads that have not ended yet (the caller may have stopped waiting for
// one).
int open_threads() noexcept;

}  // namespace vx::motion::qmx

#endif
