// PZT ramp operations: the ramps of the triple PZT node (62) or of the large
// aperture node (52), whichever rampMux selects.
#include "can/can_nodes.h"
#include "can/node_ops.hpp"
#include "core/byte_order.hpp"
#include "core/hook_block.hpp"
#include "core/print.h"

using namespace vx::can;

namespace {

// Bounds for the point count of a ramp, the computed trigger frame, and a gain value.
constexpr int32_t kMaxPoints = 16384;
constexpr int32_t kMaxFrame = 16383;
constexpr int32_t kMaxGain = 16383;

// The node ID and the error code placed in every object addressed to that node.
struct PztNode {
    std::uint8_t id;
    int code;
};

// rampMux 0 and 1: which node, its availability flag, and the line when it is not
// available.
struct PztChoice {
    PztNode node;
    // Member pointer into can_node_flags; select_node requires the flag to equal exactly 1.
    std::uint8_t can_node_flags::*available;
    const char *missing;
};
// Indexed by rampMux: entry 0 is the triple PZT node and entry 1 is the large aperture node.
constexpr PztChoice kChoices[2] = {
    {{CAN_NODE_ID_TRIPLEPZT, ERR_CAN_SDO_PZT_ERROR}, &can_node_flags::triplePzt,
     "The triple PZT node is not available\n"},
    {{CAN_NODE_ID_LARGEAP, ERR_CAN_SDO_LAP_ERROR}, &can_node_flags::largeAperture,
     "The large aperture PZT power node is not available\n"},
};

// Board check, then the node rampMux selects; it must be available.
int select_node(const sysInfo *si, PztNode &node)
{
    if (const int rc = check_board(si))
        return rc;
    const int32_t mux = si->can.rampMux;
    // Rejecting other values before indexing keeps the access to kChoices within its two entries.
    if (mux != 0 && mux != 1) {
        u_print_hook()("Invalid parameter si->rampMux=%d\n", mux);
        return ERR_INVALID_PARAM;
    }
    const PztChoice &choice = kChoices[mux];
    if (si->can.available.*choice.available != 1) {
        u_print_hook()("%s", choice.missing);
        return ERR_CAN_NODE_NOT_AVAIL;
    }
    node = choice.node;
    return 0;
}

// select_node, then a ramp slot as its object index.
int select_slot(const sysInfo *si, int32_t slot, PztNode &node, std::uint16_t &index)
{
    if (const int rc = select_node(si, node))
        return rc;
    // slot_index maps a slot to its object index. Within that object, subindex 1 is valid, 2 the
    // trigger frame, 4 the rate, 5 the data, and 6 to 8 the gains.
    return slot_index(slot, index) ? 0 : ERR_PARAM_OUT_OF_RANGE;
}

}  // namespace

extern "C" {

int can_pztramp_start(sysInfo *si)
{
    PztNode n{};
    if (const int rc = select_node(si, n))
        return rc;
    // Starting writes 1 to object 0x2000, the same object can_read_pztramp_status reads.
    return write_value({n.id, 0x2000, 0, 1, n.code}, 1, __func__);
}

int can_read_pztramp_status(sysInfo *si, uint8_t *status)
{
    PztNode n{};
    if (const int rc = select_node(si, n))
        return rc;
    return read_into({n.id, 0x2000, 0, 1, n.code}, status, __func__);
}

int can_write_pztramp_select(sysInfo *si, int32_t ramp)
{
    PztNode n{};
    if (const int rc = select_node(si, n))
        return rc;
    // The ramp number must lie between 0 and 3.
    return write_in_range({n.id, 0x2001, 0, 1, n.code}, ramp, 0, 3, __func__);
}

int can_read_pztramp_valid(sysInfo *si, int32_t slot, uint8_t *valid)
{
    PztNode n{};
    std::uint16_t index = 0;
    if (const int rc = select_slot(si, slot, n, index))
        return rc;
    return read_into({n.id, index, 1, 1, n.code}, valid, __func__);
}

int can_write_pztramp_trigger(sysInfo *si, int32_t slot, int32_t start, float cameraRate, float rate)
{
    PztNode n{};
    std::uint16_t index = 0;
    if (const int rc = select_slot(si, slot, n, index))
        return rc;
    // The bounds check runs after doubling. Frame 10 becomes 21, while frame 8192 becomes 16385
    // and is refused.
    double frame = trigger_frame(start, cameraRate, rate);
    // System type 25 counts half frames, one past the start.
    if (si->sysType == 25)
        frame = frame * 2 + 1;
    if (!within(frame, 0, kMaxFrame)) {
        u_print_hook()("%s: calculated frameNumber=%d outside of valid range [%d,%d]\n", __func__,
                       printable_int(frame), 0, kMaxFrame);
        return ERR_PARAM_OUT_OF_RANGE;
    }
    return write_value({n.id, index, 2, 2, n.code}, static_cast<std::uint32_t>(frame), __func__);
}

int can_write_pztramp_rate(sysInfo *si, int32_t slot, double rate)
{
    PztNode n{};
    std::uint16_t index = 0;
    if (const int rc = select_slot(si, slot, n, index))
        return rc;
    // No limit of its own, but it must be a number that a float carries.
    if (!within(rate * 1000.0, -3.4e38, 3.4e38))
        return ERR_PARAM_OUT_OF_RANGE;
    // The rate is sent multiplied by 1000 as a float: 2.5 becomes 2500.0.
    return write_float({n.id, index, 4, 4, n.code}, static_cast<float>(rate * 1000.0), __func__);
}

int can_write_pztramp_data(sysInfo *si, int32_t slot, const uint16_t *points, int32_t count)
{
    PztNode n{};
    std::uint16_t index = 0;
    if (const int rc = select_slot(si, slot, n, index))
        return rc;
    // The count is bounded before the null check, so a null pointer with count 0 reports out of
    // range.
    if (!within(count, 1, kMaxPoints))
        return ERR_PARAM_OUT_OF_RANGE;
    if (points == nullptr)
        return ERR_INVALID_PARAM;
    const auto points_n = static_cast<std::size_t>(count);
    // Two bytes per point: three points need six bytes. A failed allocation returns ERR_NO_MEM
    // before anything is sent.
    vx::HookPtr<unsigned char> bytes = vx::hook_alloc<unsigned char>(2 * points_n);
    if (!bytes)
        return ERR_NO_MEM;
    // Each point is stored little-endian: 0x1234 becomes 0x34 followed by 0x12.
    for (std::size_t i = 0; i < points_n; ++i)
        vx::store_le<std::uint16_t>(bytes.get() + 2 * i, points[i]);
    return can_sdo_write2(n.id, index, 5, bytes.get(), static_cast<uint32_t>(2 * points_n), 1, n.code,
                          __func__);
}

int can_write_pztramp_gain(sysInfo *si, int32_t slot, int32_t gainKind, int32_t value)
{
    PztNode n{};
    std::uint16_t index = 0;
    if (const int rc = select_slot(si, slot, n, index))
        return rc;
    if (!within(gainKind, 1, 3) || !within(value, 0, kMaxGain))
        return ERR_PARAM_OUT_OF_RANGE;
    // Gain kinds 1, 2 and 3 go to subindices 6, 7 and 8.
    const auto sub = static_cast<std::uint8_t>(5 + gainKind);
    return write_value({n.id, index, sub, 2, n.code}, static_cast<std::uint32_t>(value), __func__);
}

int can_read_pztramp_errchk(sysInfo *si, uint8_t *faults)
{
    PztNode n{};
    if (const int rc = select_node(si, n))
        return rc;
    if (faults == nullptr)
        return ERR_INVALID_PARAM;
    std::uint32_t v;
    const int rc = read_value({n.id, 0x1002, 0, 4, n.code}, v, __func__);
    if (rc == 0)
        *faults = static_cast<uint8_t>(v >> 24);
    return rc;
}

}  // extern "C"
