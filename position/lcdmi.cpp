// The position node on the CAN bus (type 4): a multi-channel interferometer
// read by SDO on node 48, error code ERR_CAN_SDO_DMI_ERROR.
//   0x1018 / 2   product identity (4 bytes): the node answers
//   0x2100 / 0   reset (1 byte): writing 1 zeroes every channel's count
//   0x2101 / n   channel n-1's count (4 bytes, signed); millimetres = count / divisor
#include <cmath>

#include "can/can_sdo.h"
#include "core/byte_order.hpp"
#include "core/errors.h"
#include "position/drivers.hpp"

namespace vx::position {

namespace {

constexpr std::uint8_t kNode = 48;
constexpr std::uint16_t kIdentity = 0x1018;
constexpr std::uint16_t kReset = 0x2100;
constexpr std::uint16_t kCounts = 0x2101;
constexpr int kChannels = 4;

}  // namespace

int lcdmi_open(pi_dmi &dmi)
{
    std::uint8_t id[4] = {};
    const int rc = can_sdo_read2(kNode, kIdentity, 2, id, 4, 1, ERR_CAN_SDO_DMI_ERROR, "pi_lcdmi_open");
    if (rc == 0)
        dmi.handle = kNode;
    return rc;
}

int lcdmi_init(pi_dmi &)
{
    const std::uint8_t one = 1;
    return can_sdo_write2(kNode, kReset, 0, &one, 1, 1, ERR_CAN_SDO_DMI_ERROR, "pi_lcdmi_init");
}

int lcdmi_read(pi_dmi &dmi, Reading &r)
{
    if (dmi.channel < 0 || dmi.channel >= kChannels)
        return ERR_PARAM_OUT_OF_RANGE;
    std::uint8_t b[4] = {};
    const int rc = can_sdo_read2(kNode, kCounts, static_cast<std::uint8_t>(dmi.channel + 1), b, 4, 1,
                                 ERR_CAN_SDO_DMI_ERROR, "pi_lcdmi_read_pos");
    if (rc != 0)
        return rc;
    r.count = vx::load_le<std::int32_t>(b);
    r.mm = static_cast<double>(r.count) / dmi.resolution;
    return 0;
}

}  // namespace vx::position
