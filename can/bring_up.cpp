// Node bring-up: finding a node and waiting for it to become operational, the
// node scans, and the bring-up of each instrument family (can/can_power.h).
//
// Decisions:
// - A brush motor that reverses its encoded zoom has its zoom read once to seed
//   the event decoder; an instrument configured without a zoom has nothing to
//   seed, and the read (which would refuse) is not made.
// - The HVS bring-up disables the diffuser disks of the nodes found whenever it
//   fails, so a failed power-on never leaves a disk spinning.
#include <cmath>

#include "can/can_events.h"
#include "can/can_library.hpp"
#include "can/can_nodes.h"
#include "can/can_sdo.h"
#include "can/node_ops.hpp"
#include "can/power.hpp"
#include "core/error_text.hpp"
#include "core/errors.h"
#include "core/hooks.h"
#include "core/print.h"
#include "core/print_stamped.h"
#include "instrument/sysinfo.h"

namespace vx::can {
namespace {

const char *yes_no(bool yes)
{
    return yes ? "Yes" : "No";
}

bool accepted_led(std::uint32_t id)
{
    return id == CAN_PRODUCT_LED_A || id == CAN_PRODUCT_LED_B || id == CAN_PRODUCT_LED_C;
}

bool accepted_brush_motor(std::uint32_t id)
{
    return id == CAN_PRODUCT_BRMOTOR_A || id == CAN_PRODUCT_BRMOTOR_B;
}

// The node table; 0 or the mapped bus error after the routine's line.
int enumerate_nodes(std::uint8_t (&table)[CAN_NODE_TABLE_SIZE], const char *who)
{
    // A bus that is not loaded gives ERR_CAN_NOT_AVAIL. Otherwise a status of 1 is success, and
    // anything else is mapped through can_sdo_error_from_bus.
    const BusLibrary *b = bus();
    if (b == nullptr)
        return ERR_CAN_NOT_AVAIL;
    const std::int32_t status = b->EnumerateNodes(table);
    if (status == 1)
        return 0;
    u_print_hook()("%s: CAN_EnumerateNodes canErr = %d\n", who, status);
    return can_sdo_error_from_bus(status);
}

// The LED node, operational and of an accepted product.
int bring_up_led(sysInfo *si, BridgeInfo *bridge, const char *who)
{
    std::uint32_t product = 0;
    // get_operational_node finds the node, waits for it to become operational and reads its
    // product ID. Any of those failing gives ERR_CAN_LED_ERROR, and the product ID is stored in
    // bridge only once it is accepted.
    if (!get_operational_node(si, CAN_NODE_ID_LED, "CAN_NODE_ID_LED", &product))
        return ERR_CAN_LED_ERROR;
    if (!accepted_led(product)) {
        u_print_hook()("%s: Invalid productID = %u for CAN_NODE_ID_LED\n", who, product);
        return ERR_CAN_INVALID_PRODUCTID;
    }
    bridge->ledProductId = static_cast<std::int32_t>(product);
    return 0;
}

// The dual brush motor node when the configuration requires it; clear_on_failure
// marks it unavailable when it does not become operational.
int bring_up_brush_motor(sysInfo *si, BridgeInfo *bridge, const char *who, bool clear_on_failure)
{
    // When the configuration does not require the brush motor, the step succeeds without touching
    // bridge or the available flag.
    if (si->can.required.dualBrushMotor != 1)
        return 0;
    std::uint32_t product = 0;
    if (!get_operational_node(si, CAN_NODE_ID_BRUSHMOTOR, "CAN_NODE_ID_BRUSHMOTOR", &product)) {
        // The KR1000/KR2000 bring-up passes true and the KR100P bring-up passes false, so only the
        // former drops the motor from the available flags.
        if (clear_on_failure)
            si->can.available.dualBrushMotor = 0;
        return ERR_CAN_BRMOTOR_ERROR;
    }
    if (!accepted_brush_motor(product)) {
        u_print_hook()("%s: Invalid productID = %u for CAN_NODE_ID_BRUSHMOTOR\n", who, product);
        return ERR_CAN_INVALID_PRODUCTID;
    }
    bridge->brushMotorProductId = static_cast<std::int32_t>(product);
    return 0;
}

// The LED dark, its drive settings from the configuration.
int set_up_led(sysInfo *si)
{
    // Light level zero is written first, so the LED is dark before its PWM frequency and setup
    // change. The range is set last, to -1.
    if (const int rc = can_write_llc(si, 0, 0))
        return rc;
    if (const int rc = can_write_llc_pwmfreq(si, si->can.ledPwmFrequency))
        return rc;
    if (const int rc = can_write_led_setup(si, si->can.ledSetup))
        return rc;
    return can_set_llc_range(si, -1);
}

int verify_scanner(sysInfo *si)
{
    const char *failed = "Scanner verification failed. Verify connections and configuration.\n";
    // For an amplitude scanner, a failed ramp select or amplitude read counts as zero amplitude,
    // so every failure is reported as a missing scanner. Scanner kinds other than the two digital
    // ones pass unchecked.
    if (si->can.scanner.kind == CAN_SCANNER_DIGITAL_AMPLITUDE) {
        float amplitude = 0;
        if (can_write_pi_ramp_select(si, 1) != 0 || can_read_pi_ramp_amplitude(si, &amplitude) != 0)
            amplitude = 0;
        if (amplitude == 0) {
            u_print_hook()("%s", failed);
            return ERR_CAN_DIGITAL_SCANNER_MISSING;
        }
    } else if (si->can.scanner.kind == CAN_SCANNER_DIGITAL_DDL) {
        std::int32_t tables = 0;
        const int rc = can_pi_load_ddl_tables(si, &tables);
        // The table count is printed only when the load succeeded. Zero tables loaded is treated
        // as a failure just like a load error.
        if (rc == 0)
            u_print_hook()("Loaded %d PI 751 digital scanner DDL tables\n", tables);
        if (rc != 0 || tables == 0) {
            u_print_hook()("%s", failed);
            return ERR_CAN_DIGITAL_SCANNER_MISSING;
        }
    }
    return 0;
}

// An HVS node found present: operational, else unavailable with its code.
int operational_or(sysInfo *si, std::uint8_t node, const char *name, std::uint8_t &available, int code)
{
    // A node not found present is skipped with success. Whether it was required is checked
    // earlier, in hvs_nodes.
    if (available != 1)
        return 0;
    std::uint32_t product = 0;
    if (get_operational_node(si, node, name, &product))
        return 0;
    // Clearing the flag through the reference makes every later step skip this node. Passing a
    // code of 0 lets the caller carry on without it.
    available = 0;
    return code;
}

// Sets bits in a keypress mode: read it into *stored, set them, write it back.
template <typename Read, typename Write>
int keypress_mode(sysInfo *si, std::uint8_t &stored, std::uint8_t bits, Read read, Write write)
{
    std::uint8_t mode = 0;
    // stored takes the value written even when the write fails, and a failed read leaves stored
    // unchanged.
    if (const int rc = read(si, &mode))
        return rc;
    stored = static_cast<std::uint8_t>(mode | bits);
    return write(si, stored);
}

// Bit 0 of a diffuser disk's control byte: the disk turns.
template <typename Read, typename Write>
int enable_disk(sysInfo *si, bool on, Read read, Write write)
{
    std::uint8_t control = 0;
    if (const int rc = read(si, &control))
        return rc;
    // No write is made when the disk is already in the wanted state. Otherwise only bit 0 changes:
    // turning off a control of 0x05 writes 0x04.
    if (((control & 1u) != 0) == on)
        return 0;
    return write(si, on ? control | 1 : control & 0xFE);
}

}  // namespace

// Only disks marked available are touched. Read and write failures are ignored so that every
// available disk gets its turn.
void disable_diffuser_disks(sysInfo *si)
{
    if (si->can.available.zoomDiffuserDisk == 1)
        enable_disk(si, false, can_read_zoom_dd_control, can_write_zoom_dd_control);
    if (si->can.available.rsDiffuserDisk == 1)
        enable_disk(si, false, can_read_rs_dd_control, can_write_rs_dd_control);
}

namespace {

int bring_up_nd_wheel(sysInfo *si, BridgeInfo *bridge, const char *who)
{
    std::uint32_t product = 0;
    if (!get_operational_node(si, CAN_NODE_ID_FOCUS_NDW, "CAN_NODE_ID_FOCUS_NDW", &product))
        return ERR_CAN_FOCUS_NDW_ERROR;
    // The stop event must exist before the wheel is homed.
    if (!hold_wheel_event()) {
        u_print_hook()("%s: Error creating event to signal ND wheel is stopped\n", who);
        return ERR_INTERNAL_DP;
    }
    if (const int rc = can_home_ndw(si, 1, CAN_NDW_HOME_LIMIT_MS)) {
        u_print_hook()("%s: Error homing the ND wheel\n", who);
        return rc;
    }
    // The light control step is optional: when power_steps has no such hook, nothing is called.
    if (const auto mode = power_steps().lightControlMode) {
        if (const int rc = mode(si, 1))
            return rc;
    }
    // Sets bit 0 of the focus keypress mode and keeps the written value in bridge.
    return keypress_mode(si, bridge->focusKeypressMode, 0x01, can_read_focus_keypress_mode,
                         can_write_focus_keypress_mode);
}

int hvs_nodes(sysInfo *si, BridgeInfo *bridge)
{
    constexpr const char *who = "can_hvs_on";
    can_node_flags &available = si->can.available;
    const can_node_flags &required = si->can.required;
    // All eight flags are zeroed before the scan, so a failed enumeration leaves every HVS node
    // unavailable.
    available.triplePzt = available.largeAperture = available.primaryWand = available.secondaryWand = 0;
    available.zoomDiffuserDisk = available.rsDiffuserDisk = available.focusNdWheel = available.auxMotor = 0;
    std::uint8_t table[CAN_NODE_TABLE_SIZE] = {};
    if (const int rc = enumerate_nodes(table, who))
        return rc;
    // The lambda gives 1 for a present node and 0 otherwise, matching the 0/1 flags.
    const auto present = [&table](std::uint8_t node) -> std::uint8_t { return table[node] == CAN_NODE_PRESENT; };
    available.triplePzt = present(CAN_NODE_ID_TRIPLEPZT);
    available.largeAperture = present(CAN_NODE_ID_LARGEAP);
    available.primaryWand = present(CAN_NODE_ID_WAND);
    available.secondaryWand = present(CAN_NODE_ID_WAND2);
    available.zoomDiffuserDisk = present(CAN_NODE_ID_DD_ZOOM);
    available.rsDiffuserDisk = present(CAN_NODE_ID_DD_RS);
    available.focusNdWheel = present(CAN_NODE_ID_FOCUS_NDW);
    available.auxMotor = present(CAN_NODE_ID_AUX_MOTOR);
    u_print_hook()("Instrument CAN node status:\n");
    u_print_hook()("  Triple PZT          : %s\n", yes_no(available.triplePzt));
    u_print_hook()("  Large Aperture      : %s\n", yes_no(available.largeAperture));
    u_print_hook()("  Primary Wand        : %s\n", yes_no(available.primaryWand));
    u_print_hook()("  Secondary Wand      : %s\n", yes_no(available.secondaryWand));
    u_print_hook()("  Zoom & Diffuser Disk: %s\n", yes_no(available.zoomDiffuserDisk));
    u_print_hook()("  RoF & Diffuser Disk : %s\n", yes_no(available.rsDiffuserDisk));
    u_print_hook()("  Focus & ND Wheel    : %s\n", yes_no(available.focusNdWheel));
    u_print_hook()("  Auxiliary Motor     : %s\n", yes_no(available.auxMotor));

    static constexpr struct {
        std::uint8_t can_node_flags::*flag;
        const char *line;
    } kRequired[] = {
        {&can_node_flags::triplePzt, "Missing the CAN Triple PZT node\n"},
        {&can_node_flags::largeAperture, "Missing the CAN Large Aperture node\n"},
        {&can_node_flags::zoomDiffuserDisk, "Missing the CAN Zoom & Diffuser Disk node\n"},
        {&can_node_flags::rsDiffuserDisk, "Missing the CAN Ring/Spot & Diffuser Disk node\n"},
        {&can_node_flags::focusNdWheel, "Missing the CAN Focus & ND Wheel node\n"},
    };
    // The required nodes are checked in table order, and the first one missing aborts before any
    // node is brought up. The wands and the auxiliary motor are not in the table.
    for (const auto &r : kRequired) {
        if (required.*r.flag == 1 && available.*r.flag != 1) {
            u_print_hook()("%s", r.line);
            return ERR_CAN_NODE_MISSING;
        }
    }
    // Only sysType 26 requires the auxiliary motor.
    if (si->sysType == 26 && available.auxMotor != 1) {
        u_print_hook()("Missing the CAN Auxiliary Motor node\n");
        return ERR_CAN_NODE_MISSING;
    }

    if (const int rc = operational_or(si, CAN_NODE_ID_TRIPLEPZT, "CAN_NODE_ID_TRIPLEPZT", available.triplePzt,
                                      ERR_CAN_TRIPLEPZT_ERROR))
        return rc;
    // The PZT state is set to -1 only when the triple PZT node came up operational.
    if (available.triplePzt == 1)
        si->can.pztState = -1;
    if (const int rc = operational_or(si, CAN_NODE_ID_LARGEAP, "CAN_NODE_ID_LARGEAP", available.largeAperture,
                                      ERR_CAN_LARGEAP_ERROR))
        return rc;
    if (available.largeAperture == 1)
        si->can.largeApertureUsable = 1;
    // A wand that does not come up is only not there.
    operational_or(si, CAN_NODE_ID_WAND, "CAN_NODE_ID_WAND", available.primaryWand, 0);
    operational_or(si, CAN_NODE_ID_WAND2, "CAN_NODE_ID_WAND2", available.secondaryWand, 0);

    // The zoom disk must be operational, then set turning, then have bit 1 of its keypress mode
    // set. Any failure is returned, and can_hvs_on then stops the disks.
    if (available.zoomDiffuserDisk == 1) {
        if (const int rc = operational_or(si, CAN_NODE_ID_DD_ZOOM, "CAN_NODE_ID_DD_ZOOM",
                                          available.zoomDiffuserDisk, ERR_CAN_DD_ZOOM_ERROR))
            return rc;
        if (const int rc = enable_disk(si, true, can_read_zoom_dd_control, can_write_zoom_dd_control))
            return rc;
        if (const int rc = keypress_mode(si, bridge->zoomKeypressMode, 0x02, can_read_zoom_keypress_mode,
                                         can_write_zoom_keypress_mode))
            return rc;
    }
    if (available.rsDiffuserDisk == 1) {
        if (const int rc = operational_or(si, CAN_NODE_ID_DD_RS, "CAN_NODE_ID_DD_RS", available.rsDiffuserDisk,
                                          ERR_CAN_DD_RS_ERROR))
            return rc;
        // A ring/spot disk that comes up is marked required, and that required flag is what allows
        // its mode to be written further down.
        si->can.required.rsDiffuserDisk = 1;
        if (const int rc = enable_disk(si, true, can_read_rs_dd_control, can_write_rs_dd_control))
            return rc;
        if (const int rc = can_rs_move(si, 0, 1))
            return rc;
        if (const int rc = keypress_mode(si, bridge->rsKeypressMode, 0x02, can_read_rs_keypress_mode,
                                         can_write_rs_keypress_mode))
            return rc;
    }
    // The ND wheel is brought up whenever the configuration requires it, not when it is merely
    // present, so a missing wheel fails there.
    if (required.focusNdWheel == 1) {
        if (const int rc = bring_up_nd_wheel(si, bridge, who))
            return rc;
    }
    // The zoom disk's mode and target velocity are written only after the ND wheel has been homed.
    if (available.zoomDiffuserDisk == 1) {
        if (const int rc = can_write_zoom_dd_mode(si, 0))
            return rc;
        if (const int rc = can_write_zoom_dd_targetVel(si, can_diffuser_target_velocity(si)))
            return rc;
    }
    if (required.rsDiffuserDisk == 1 && available.rsDiffuserDisk == 1) {
        if (const int rc = can_write_rs_dd_mode(si, 1))
            return rc;
    }
    if (const int rc = operational_or(si, CAN_NODE_ID_AUX_MOTOR, "CAN_NODE_ID_AUX_MOTOR", available.auxMotor,
                                      ERR_CAN_AUX_MOTOR_ERROR))
        return rc;
    // The auxiliary motor is moved to 0 only on sysType 26.
    if (available.auxMotor == 1 && si->sysType == 26) {
        if (const int rc = can_aux_motor_move(si, 0))
            return rc;
    }
    // sysType 26 writes 4 to the digital output, and otherwise cameraType 29 writes 1. Any other
    // instrument writes nothing and does not pause.
    const std::int32_t out = si->sysType == 26 ? 4 : si->cameraType == 29 ? 1 : -1;
    if (out >= 0) {
        if (const int rc = can_bridge_write_digitalout(si, out))
            return rc;
        pause_ms(CAN_DIGITAL_OUT_PAUSE_MS);
    }
    if (si->can.encodedZoom != 0) {
        // When the backlash hook exists, its result becomes the result of the whole HVS bring-up.
        if (const auto backlash = power_steps().encodedZoomBacklash)
            return backlash(si);
    }
    return 0;
}

// The KR family's node scan and its required nodes that are missing: the
// triple PZT (when asked) before the dual brush motor.
int kr_node_scan(sysInfo *si, bool triple_pzt)
{
    // The scan resets and refills the brush motor and triple PZT availability flags. The triple
    // PZT check runs only for the bring-up that asks for it.
    if (const int rc = can_init_kr_node_availability(si))
        return rc;
    if (triple_pzt && si->can.required.triplePzt == 1 && si->can.available.triplePzt != 1) {
        u_print_hook()("Missing the CAN Triple PZT node\n");
        return ERR_CAN_NODE_MISSING;
    }
    if (si->can.required.dualBrushMotor == 1 && si->can.available.dualBrushMotor != 1) {
        u_print_hook()("Missing the CAN Dual Brush Motor node\n");
        return ERR_CAN_NODE_MISSING;
    }
    return 0;
}

}  // namespace
}  // namespace vx::can

using namespace vx::can;

extern "C" {

// Returns 1 only when the bus is loaded, the call succeeds and the node reports CAN_NODE_PRESENT.
// A failed call or another state prints the reason and returns 0, while a bus that is not loaded
// returns 0 without printing.
int find_node(uint8_t node, const char *name)
{
    const BusLibrary *b = bus();
    if (b == nullptr)
        return 0;
    if (name == nullptr)
        name = "";
    std::uint8_t state = 0;
    const std::int32_t status = b->FindNode(node, &state);
    if (status != 1) {
        u_print_stamped("%s: Error finding node %s: CAN_FindNode canErr = %d\n", "find_node", name, status);
        return 0;
    }
    if (state != CAN_NODE_PRESENT) {
        u_print_stamped("%s: Error finding node %s: CAN_FindNode status = %d\n", "find_node", name, state);
        return 0;
    }
    return 1;
}

int wait_for_node_operational(uint8_t node, const char *name)
{
    const BusLibrary *b = bus();
    if (b == nullptr)
        return 0;
    if (name == nullptr)
        name = "";
    std::uint8_t state = 0;
    // Each poll reads the node state. A failed read prints and returns the mapped bus error, and
    // an operational state sets up.
    const int rc = poll_until(CAN_NODE_STATE_POLLS, CAN_NODE_STATE_POLL_MS, false, ERR_CAN_TIMEOUT, [&](bool &up) {
        const std::int32_t status = b->GetNodeState(node, &state);
        if (status != 1) {
            u_print_stamped("%s: Error waiting for node %s operational: CAN_GetNodeState canErr = %d\n",
                            "wait_for_node_operational", name, status);
            return can_sdo_error_from_bus(status);
        }
        up = state == CAN_NODE_OPERATIONAL;
        return 0;
    });
    // On a timeout, the line shows the last state read.
    if (rc == ERR_CAN_TIMEOUT)
        u_print_stamped("%s: Timeout waiting for node %s operational: CAN_GetNodeState status = %d\n",
                        "wait_for_node_operational", name, state);
    return rc == 0 ? 1 : 0;
}

int get_operational_node(sysInfo *si, uint8_t node, const char *name, uint32_t *productId)
{
    // The short-circuit means the wait runs only for a node that was found.
    if (!find_node(node, name) || !wait_for_node_operational(node, name))
        return 0;
    std::uint32_t product = 0;
    if (const int rc = can_read_productID(si, node, &product)) {
        u_print_stamped("%s: Error getting node %s product ID: %s\n", "get_operational_node",
                        name != nullptr ? name : "", vx::err_text(rc));
        return 0;
    }
    // productId may be null; it is written only when every step succeeded.
    if (productId != nullptr)
        *productId = product;
    return 1;
}

int can_init_kr_node_availability(sysInfo *si)
{
    if (const int rc = check_board(si))
        return rc;
    can_node_flags &available = si->can.available;
    // Both flags are cleared before the scan, so a failed enumeration leaves them both 0.
    available.dualBrushMotor = 0;
    available.triplePzt = 0;
    std::uint8_t table[CAN_NODE_TABLE_SIZE] = {};
    if (const int rc = enumerate_nodes(table, "can_init_kr_node_availability"))
        return rc;
    const auto present = [&table](std::uint8_t node) { return table[node] == CAN_NODE_PRESENT; };
    available.dualBrushMotor = present(CAN_NODE_ID_BRUSHMOTOR) ? 1 : 0;
    available.triplePzt = present(CAN_NODE_ID_TRIPLEPZT) ? 1 : 0;
    // A node that the configuration does not require is printed with ", Ignore" after its
    // presence.
    const auto ignore = [](std::uint8_t required) { return required == 1 ? "" : ", Ignore"; };
    u_print_hook()("Instrument CAN node status:\n");
    // The ramp and LED presence are printed but not stored in the available flags.
    u_print_hook()("  Ramper           : %s  \n", yes_no(present(CAN_NODE_ID_RAMP)));
    u_print_hook()("  LED              : %s  \n", yes_no(present(CAN_NODE_ID_LED)));
    u_print_hook()("  Dual Brush Motor : %s%s\n", yes_no(available.dualBrushMotor == 1),
                   ignore(si->can.required.dualBrushMotor));
    u_print_hook()("  Triple PZT       : %s%s\n", yes_no(available.triplePzt == 1),
                   ignore(si->can.required.triplePzt));
    return 0;
}

int can_kr1000_kr2000_on(sysInfo *si, BridgeInfo *bridge)
{
    constexpr const char *who = "can_kr1000_kr2000_on";
    if (si == nullptr || bridge == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    // Passing false means a missing triple PZT is not checked here.
    if (const int rc = kr_node_scan(si, false))
        return rc;
    if (!get_operational_node(si, CAN_NODE_ID_RAMP, "CAN_NODE_ID_RAMP", nullptr))
        return ERR_CAN_RAMP_ERROR;
    if (const int rc = verify_scanner(si))
        return rc;
    if (const int rc = bring_up_led(si, bridge, who))
        return rc;
    if (const int rc = bring_up_brush_motor(si, bridge, who, true))
        return rc;
    // The zoom decoder is reset after the brush motor comes up and before the LED setup.
    can_reset_zoom_decoder();
    if (const int rc = set_up_led(si))
        return rc;
    // When the zoom read runs, its result becomes the result of the bring-up.
    if (bridge->brushMotorProductId == static_cast<std::int32_t>(CAN_PRODUCT_BRMOTOR_B) && si->can.zoomType != 0) {
        std::int32_t position = 0;
        return can_read_zoom(si, &position);
    }
    return 0;
}

int can_kr100P_or_kr200p_on(sysInfo *si, BridgeInfo *bridge)
{
    constexpr const char *who = "can_kr100P_or_kr200p_on";
    if (si == nullptr || bridge == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    if (const int rc = kr_node_scan(si, true))
        return rc;
    // Either node failing to come up gives ERR_CAN_RAMP_ERROR.
    if (!get_operational_node(si, CAN_NODE_ID_RAMP, "CAN_NODE_ID_RAMP", nullptr) ||
        !get_operational_node(si, CAN_NODE_ID_TRIPLEPZT, "CAN_NODE_ID_TRIPLEPZT", nullptr))
        return ERR_CAN_RAMP_ERROR;
    // The triple PZT is marked available once it is operational, whatever the scan found.
    si->can.available.triplePzt = 1;
    if (const int rc = bring_up_led(si, bridge, who))
        return rc;
    if (const int rc = bring_up_brush_motor(si, bridge, who, false))
        return rc;
    return set_up_led(si);
}

int can_hvs_on(sysInfo *si, BridgeInfo *bridge)
{
    if (si == nullptr || bridge == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    // A board check failure returns before any node is touched, so no disks are disabled in that
    // case.
    if (const int rc = check_board(si))
        return rc;
    const int rc = hvs_nodes(si, bridge);
    if (rc != 0)
        disable_diffuser_disks(si);
    return rc;
}

double can_diffuser_target_velocity(const sysInfo *si)
{
    constexpr double kDefault = 64;
    if (si == nullptr)
        return kDefault;
    // Any override other than -1 is returned as it stands, without the range check.
    const double override_velocity = si->can.diffuserVelocityOverride;
    if (override_velocity != -1)
        return override_velocity;
    const std::int32_t objective = si->can.currentObjective;
    constexpr std::int32_t kObjectives = sizeof si->can.objectiveMag / sizeof si->can.objectiveMag[0];
    // An objective index outside objectiveMag gives 64, which takes the high-magnification default
    // below.
    const double mag = objective >= 0 && objective < kObjectives ? si->can.objectiveMag[objective] : 64.0;
    const double factor = si->can.diffuserFactor;
    double velocity = kDefault;
    // Worked values with factor 0.5: a magnification of 20 gives 20/0.5 = 40, 60 gives 30, and 100
    // keeps 64. A factor of 0 gives infinity, zero or NaN, and each of these fails the check and
    // falls back to 64.
    if (mag <= 30)
        velocity = mag / factor;
    else if (mag <= 75)
        velocity = mag * factor;
    // A velocity the node cannot take (no factor configured, say) falls back to
    // the rule's own value for high magnifications.
    return std::isfinite(velocity) && velocity >= 10 && velocity <= 10000 ? velocity : kDefault;
}

}  // extern "C"
