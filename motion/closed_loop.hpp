// Axes closed through a CAN amplifier (internal): the amplifier of such an axis
// is a CiA 402 drive on the axis' node_id, reached by SDO transfers with the
// error code ERR_CAN_SDO_CLM_ERROR.
//
//   0x6041 statusword (2 bytes): bit 0x8 fault, bit 0x400 target reached
//   0x1002 manufacturer status register (4 bytes)
//   0x6040 controlword (2 bytes): 0x80 resets a fault, 0x0F enables operation
//   0x6067 position window (4 bytes), 0x60F4 position error (4 bytes, signed)
//   0x21D6 external closed loop (2 bytes): 2 on, 0 off
//   0x21D7 home-ok flag (1 byte): the axis found its home through this drive
//
// Every operation refuses an axis that is not closed through an amplifier with
// "<caller>: mci->axis[axis].can_closed_loop == FALSE" and ERR_INTERNAL_DP.
#ifndef VEXA_MOTION_CLOSED_LOOP_HPP
#define VEXA_MOTION_CLOSED_LOOP_HPP

#include <cstdint>

#include "motion/motion.h"

namespace vx::motion::amp {

constexpr std::uint16_t kStatusFault = 0x8;
constexpr std::uint16_t kStatusInPosition = 0x400;
// The Z amplifier reached without a controller record.
constexpr std::uint8_t kZNode = 20;

struct Status {
    std::uint16_t word = 0;
    std::uint32_t manufacturer = 0;
};

int read_status(const mc_info *mc, std::uint16_t axis, Status &status, const char *caller);
// Reads the status; with reset a faulted amplifier is reset and read again.
int check(const mc_info *mc, std::uint16_t axis, bool reset, bool &faulted, const char *caller);
int read_window(const mc_info *mc, std::uint16_t axis, std::uint32_t &window, const char *caller);
int read_position_error(const mc_info *mc, std::uint16_t axis, std::int32_t &error,
                        const char *caller);
int set_closed_loop(const mc_info *mc, std::uint16_t axis, bool on, const char *caller);
int get_closed_loop(const mc_info *mc, std::uint16_t axis, bool &on, const char *caller);
int get_home_ok(const mc_info *mc, std::uint16_t axis, bool &ok, const char *caller);
int set_home_ok(const mc_info *mc, std::uint16_t axis, bool ok, const char *caller);
// The closed-loop bring-up of initialisation: amplifier reachable (else
// ERR_MC_CAN_CLOSED_LOOP_AMP_INIT), a fault reset, the loop switched on, the
// position instrument node answering (else ERR_MC_CAN_CLOSED_LOOP_DMI_INIT).
int initialise(const mc_info *mc, std::uint16_t axis);
// The Z amplifier's closed loop on node kZNode, without a record.
int set_z_closed_loop_direct(bool on, const char *caller);

// The SDO transfers of this file, through the CAN bus layer.
int sdo_read(std::uint8_t node, std::uint16_t index, std::uint8_t sub, void *data, std::int32_t size,
             int error_code, const char *caller);
int sdo_write(std::uint8_t node, std::uint16_t index, std::uint8_t sub, const void *data,
              std::int32_t size, int error_code, const char *caller);

}  // namespace vx::motion::amp

#endif
