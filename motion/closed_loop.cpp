// The CAN amplifier of a closed-loop axis.
#include "motion/closed_loop.hpp"

#include "core/byte_order.hpp"
#include "core/errors.h"
#include "core/print.h"

namespace vx::motion::amp {

namespace {

// The indexes follow the object table in closed_loop.hpp; every transfer here uses subindex 0
// except the identity read in initialise, which uses subindex 2.
constexpr std::uint16_t kStatusword = 0x6041;
constexpr std::uint16_t kManufacturerStatus = 0x1002;
constexpr std::uint16_t kControlword = 0x6040;
constexpr std::uint16_t kPositionWindow = 0x6067;
constexpr std::uint16_t kPositionError = 0x60F4;
constexpr std::uint16_t kClosedLoop = 0x21D6;
constexpr std::uint16_t kHomeOk = 0x21D7;
constexpr std::uint8_t kDmiNode = 48;
constexpr std::uint16_t kIdentity = 0x1018;

// The amplifier node of a closed-loop axis, or an error (printed).
int node_of(const mc_info *mc, std::uint16_t axis, std::uint8_t &node, const char *caller)
{
    // The bound is tested before axis[] is indexed, so a null mc, an axis at or past MC_MAX_AXES
    // and a non-amplifier axis all give ERR_INTERNAL_DP with the same message.
    if (mc == nullptr || axis >= MC_MAX_AXES || mc->axis[axis].can_closed_loop == 0) {
        u_print_hook()("%s: mci->axis[axis].can_closed_loop == FALSE\n", caller);
        return ERR_INTERNAL_DP;
    }
    const int id = mc->axis[axis].node_id;
    // node_id must lie in 1..127; 0 (no node) or 200 is refused the same way, so the uint8_t cast
    // below never truncates.
    if (id < 1 || id > 127) {
        u_print_hook()("%s: mci->axis[axis].can_closed_loop == FALSE\n", caller);
        return ERR_INTERNAL_DP;
    }
    node = static_cast<std::uint8_t>(id);
    return 0;
}

int read_u16(std::uint8_t node, std::uint16_t index, std::uint16_t &value, const char *caller)
{
    std::uint8_t b[2] = {};
    const int rc = sdo_read(node, index, 0, b, 2, ERR_CAN_SDO_CLM_ERROR, caller);
    // A failed read yields 0 rather than stale buffer bytes; the bytes are little-endian, so
    // {0x08, 0x04} gives 0x0408.
    value = rc == 0 ? vx::load_le<std::uint16_t>(b) : 0;
    return rc;
}

int write_u16(std::uint8_t node, std::uint16_t index, std::uint16_t value, const char *caller)
{
    std::uint8_t b[2];
    vx::store_le<std::uint16_t>(b, value);
    return sdo_write(node, index, 0, b, 2, ERR_CAN_SDO_CLM_ERROR, caller);
}

int read_u32(std::uint8_t node, std::uint16_t index, std::uint32_t &value, const char *caller)
{
    std::uint8_t b[4] = {};
    const int rc = sdo_read(node, index, 0, b, 4, ERR_CAN_SDO_CLM_ERROR, caller);
    value = rc == 0 ? vx::load_le<std::uint32_t>(b) : 0;
    return rc;
}

}  // namespace

int read_status(const mc_info *mc, std::uint16_t axis, Status &status, const char *caller)
{
    // Both fields are cleared first, so a failed lookup or read leaves zeros; the manufacturer
    // register is read only after the statusword read succeeded.
    status = Status{};
    std::uint8_t node = 0;
    int rc = node_of(mc, axis, node, caller);
    if (rc == 0)
        rc = read_u16(node, kStatusword, status.word, caller);
    if (rc == 0)
        rc = read_u32(node, kManufacturerStatus, status.manufacturer, caller);
    return rc;
}

int check(const mc_info *mc, std::uint16_t axis, bool reset, bool &faulted, const char *caller)
{
    faulted = false;
    Status st;
    int rc = read_status(mc, axis, st, caller);
    if (rc != 0)
        return rc;
    faulted = (st.word & kStatusFault) != 0;
    // Without reset, or with no fault, this returns 0 and faulted reports the state as read.
    if (!faulted || !reset)
        return 0;
    // node_id already passed node_of inside read_status, so it lies in 1..127.
    const std::uint8_t node = static_cast<std::uint8_t>(mc->axis[axis].node_id);
    // The fault reset 0x80 goes out before 0x0F enables operation; the status is then read again
    // to see whether the fault cleared.
    rc = write_u16(node, kControlword, 0x80, caller);
    if (rc == 0)
        rc = write_u16(node, kControlword, 0x0F, caller);
    if (rc == 0)
        rc = read_status(mc, axis, st, caller);
    // Any failure in the reset sequence also counts as still faulted, so a caller that tests only
    // faulted still sees a failure.
    faulted = rc != 0 || (st.word & kStatusFault) != 0;
    return rc;
}

int read_window(const mc_info *mc, std::uint16_t axis, std::uint32_t &window, const char *caller)
{
    window = 0;
    std::uint8_t node = 0;
    const int rc = node_of(mc, axis, node, caller);
    return rc != 0 ? rc : read_u32(node, kPositionWindow, window, caller);
}

int read_position_error(const mc_info *mc, std::uint16_t axis, std::int32_t &error,
                        const char *caller)
{
    error = 0;
    std::uint8_t node = 0;
    std::uint32_t raw = 0;
    int rc = node_of(mc, axis, node, caller);
    if (rc == 0)
        rc = read_u32(node, kPositionError, raw, caller);
    // The 32-bit value is reinterpreted as signed, so 0xFFFFFFFE gives -2; after a failed read raw
    // is still 0.
    error = static_cast<std::int32_t>(raw);
    return rc;
}

int set_closed_loop(const mc_info *mc, std::uint16_t axis, bool on, const char *caller)
{
    std::uint8_t node = 0;
    const int rc = node_of(mc, axis, node, caller);
    return rc != 0 ? rc : write_u16(node, kClosedLoop, on ? 2 : 0, caller);
}

int get_closed_loop(const mc_info *mc, std::uint16_t axis, bool &on, const char *caller)
{
    on = false;
    std::uint8_t node = 0;
    std::uint16_t value = 0;
    int rc = node_of(mc, axis, node, caller);
    if (rc == 0)
        rc = read_u16(node, kClosedLoop, value, caller);
    // Any nonzero value counts as on, not only the 2 that set_closed_loop writes.
    on = rc == 0 && value != 0;
    return rc;
}

int get_home_ok(const mc_info *mc, std::uint16_t axis, bool &ok, const char *caller)
{
    ok = false;
    std::uint8_t node = 0;
    std::uint8_t value = 0;
    int rc = node_of(mc, axis, node, caller);
    if (rc == 0)
        rc = sdo_read(node, kHomeOk, 0, &value, 1, ERR_CAN_SDO_CLM_ERROR, caller);
    ok = rc == 0 && value != 0;
    return rc;
}

int set_home_ok(const mc_info *mc, std::uint16_t axis, bool ok, const char *caller)
{
    std::uint8_t node = 0;
    const std::uint8_t value = ok ? 1 : 0;
    const int rc = node_of(mc, axis, node, caller);
    return rc != 0 ? rc : sdo_write(node, kHomeOk, 0, &value, 1, ERR_CAN_SDO_CLM_ERROR, caller);
}

int initialise(const mc_info *mc, std::uint16_t axis)
{
    const char *caller = "mc_init";
    bool faulted = false;
    // A failed status read and a fault that survives the reset both map to
    // ERR_MC_CAN_CLOSED_LOOP_AMP_INIT; check's own error code is dropped.
    if (check(mc, axis, true, faulted, caller) != 0 || faulted)
        return ERR_MC_CAN_CLOSED_LOOP_AMP_INIT;
    if (set_closed_loop(mc, axis, true, caller) != 0)
        return ERR_MC_CAN_CLOSED_LOOP_AMP_INIT;
    std::uint8_t id[4] = {};
    // Only an answer from node kDmiNode to this four-byte read of subindex 2 is required; the
    // bytes read are not examined.
    if (sdo_read(kDmiNode, kIdentity, 2, id, 4, ERR_CAN_SDO_DMI_ERROR, caller) != 0)
        return ERR_MC_CAN_CLOSED_LOOP_DMI_INIT;
    return 0;
}

int set_z_closed_loop_direct(bool on, const char *caller)
{
    // node_of is bypassed and kZNode addressed directly, so no mc record or can_closed_loop flag
    // is needed.
    return write_u16(kZNode, kClosedLoop, on ? 2 : 0, caller);
}

}  // namespace vx::motion::amp
