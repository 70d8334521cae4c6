// The SDO transfers of the closed-loop amplifiers, through the CAN bus layer.
#include "can/can_sdo.h"
#include "motion/closed_loop.hpp"

namespace vx::motion::amp {

int sdo_read(std::uint8_t node, std::uint16_t index, std::uint8_t sub, void *data, std::int32_t size,
             int error_code, const char *caller)
{
    return can_sdo_read2(node, index, sub, data, static_cast<std::uint32_t>(size), 1, error_code, caller);
}

int sdo_write(std::uint8_t node, std::uint16_t index, std::uint8_t sub, const void *data,
              std::int32_t size, int error_code, const char *caller)
{
    return can_sdo_write2(node, index, sub, data, static_cast<std::uint32_t>(size), 1, error_code, caller);
}

}  // namespace vx::motion::amp
