// Node operations of the LED node (61) and of the dual brush motor node (63) that
// drives the objective turret and the zoom changer.
#include <cstring>

#include "can/can_nodes.h"
#include "can/events.hpp"
#include "can/node_ops.hpp"
#include "core/error_text.hpp"
#include "core/print.h"

using namespace vx::can;

namespace {

// Error codes carried in the last field of every object below: kLed for the LED node's objects and
// kBrMotor for the brush motor node's objects.
constexpr int kLed = ERR_CAN_SDO_LED_ERROR;
constexpr int kBrMotor = ERR_CAN_SDO_BRMOTOR_ERROR;

// The fields are node, object index, subindex and size in bytes. The LED node objects are sized to
// fit their write bounds. For example, the PWM frequency may reach 1000000, which is more than
// 65535, so it takes four bytes. Level, current limit and forward voltage take two bytes each.
constexpr Object kLedSetup{CAN_NODE_ID_LED, 0x2000, 0, 1, kLed};
constexpr Object kLlcLevel{CAN_NODE_ID_LED, 0x2001, 0, 2, kLed};
constexpr Object kLlcCurrentLimit{CAN_NODE_ID_LED, 0x2002, 0, 2, kLed};
constexpr Object kLlcForwardVoltage{CAN_NODE_ID_LED, 0x2004, 0, 2, kLed};
constexpr Object kLlcPwmFrequency{CAN_NODE_ID_LED, 0x2006, 0, 4, kLed};

// kAllZoomCodes holds one byte per zoom position, six in all, and is read by can_read_all_zoom.
// kBrMotorConfig is the two-byte value that can_get_brmtr_config splits into position counts.
constexpr Object kTurretStatus{CAN_NODE_ID_BRUSHMOTOR, 0x2001, 0, 1, kBrMotor};
constexpr Object kTurretPosition{CAN_NODE_ID_BRUSHMOTOR, 0x2002, 0, 1, kBrMotor};
constexpr Object kZoomCode{CAN_NODE_ID_BRUSHMOTOR, 0x2012, 0, 1, kBrMotor};
constexpr Object kAllZoomCodes{CAN_NODE_ID_BRUSHMOTOR, 0x2015, 0, 6, kBrMotor};
constexpr Object kBrMotorConfig{CAN_NODE_ID_BRUSHMOTOR, 0x2020, 1, 2, kBrMotor};

// The encoded zoom of brush motor 645010903 reports its positions in reverse.
constexpr std::uint8_t kZoomTable[8] = {0, 6, 5, 4, 3, 2, 1, 7};
// The raw code the node sends for a zoom position it cannot tell. Both zoom reads turn it into
// CAN_ZOOM_CODE_UNKNOWN.
constexpr std::uint8_t kZoomCodeUnknown = 15;


// Used by both turret reads. The board check comes first; after that, only a motorized or encoded
// turret passes.
int check_turret(sysInfo *si)
{
    if (const int rc = check_board(si))
        return rc;
    const int32_t type = si->can.turretType;
    return type == CAN_TURRET_MOTORIZED || type == CAN_TURRET_ENCODED
               ? 0
               : ERR_MOTORIZED_OR_ENCODED_TURRET_NOT_AVAILABLE;
}

// Yields -1 when there is no bridge info, so the product check in reversed_zoom never dereferences
// a null bridge.
int32_t brush_motor(const sysInfo *si)
{
    return si->can.bridge != nullptr ? si->can.bridge->brushMotorProductId : -1;
}

// Picks the table mapping in can_read_zoom and makes can_read_all_zoom refuse.
bool reversed_zoom(const sysInfo *si)
{
    return si->can.zoomType == CAN_ZOOM_ENCODED &&
           brush_motor(si) == static_cast<int32_t>(CAN_PRODUCT_BRMOTOR_B);
}

}  // namespace

extern "C" {

// Setup is one byte, so board_write bounds it to 0 and 0xFF.
int can_write_led_setup(sysInfo *si, int32_t setup)
{
    return board_write(si, kLedSetup, setup, 0, 0xFF, __func__);
}

// Checks the board, then writes through write_level with the signal flag set.
int can_write_llc(sysInfo *si, int32_t level, int invert)
{
    if (const int rc = check_board(si))
        return rc;
    return write_level(kLlcLevel, level, invert, true, __func__);
}

int can_read_llc(sysInfo *si, int32_t *level, int invert)
{
    if (const int rc = check_board(si))
        return rc;
    return read_level(kLlcLevel, level, invert, __func__);
}

int can_write_llc_avgcurlmt(sysInfo *si, int32_t limit)
{
    return board_write(si, kLlcCurrentLimit, limit, 0, 1000, __func__);
}

int can_write_llc_fwdvlt(sysInfo *si, int32_t voltage)
{
    return board_write(si, kLlcForwardVoltage, voltage, 0, 10000, __func__);
}

int can_write_llc_pwmfreq(sysInfo *si, int32_t frequency)
{
    return board_write(si, kLlcPwmFrequency, frequency, 0, 1000000, __func__);
}

// If which is 0 or 1, the pair stored for the current light source and that index is used. Any
// other which writes the built-in pair. A zero field leaves that setting alone.
int can_set_llc_range(sysInfo *si, int32_t which)
{
    int rc = check_board(si);
    if (rc == 0) {
        can_llc_range pair{1000, 4500};
        if (which == 0 || which == 1) {
            // An out-of-range light source fails before anything is written.
            if (si->can.lightSource < CAN_LIGHT_SOURCES)
                pair = si->can.llcRange[si->can.lightSource][which];
            else
                rc = ERR_PARAM_OUT_OF_RANGE;
        }
        // The current limit goes first, so the LED is never driven at a new voltage
        // under the old limit.
        if (rc == 0 && pair.avgCurrentLimit != 0)
            rc = can_write_llc_avgcurlmt(si, pair.avgCurrentLimit);
        // As with the limit, a zero voltage skips the write. A failed limit write also skips the
        // voltage.
        if (rc == 0 && pair.forwardVoltage != 0)
            rc = can_write_llc_fwdvlt(si, pair.forwardVoltage);
    }
    // Every failure, including the board check, is printed here once under this function's name.
    if (rc != 0)
        u_print_hook()("%s failed: %s\n", "can_set_llc_range", vx::err_text(rc));
    return rc;
}

int can_read_turret_status(sysInfo *si, uint8_t *status)
{
    if (const int rc = check_turret(si))
        return rc;
    return read_into(kTurretStatus, status, __func__);
}

int can_read_turret(sysInfo *si, uint8_t *position)
{
    if (const int rc = check_turret(si))
        return rc;
    return read_into(kTurretPosition, position, __func__);
}

// zoomType 0 means no zoom. The position pointer is checked only after the board and zoom checks.
int can_read_zoom(sysInfo *si, int32_t *position)
{
    if (const int rc = check_board(si))
        return rc;
    if (si->can.zoomType == 0)
        return ERR_ZOOM_NOT_AVAILABLE;
    if (position == nullptr)
        return ERR_INVALID_PARAM;
    uint8_t raw;
    if (const int rc = read_into(kZoomCode, &raw, __func__))
        return rc;
    // For the reversed zoom, the code indexes kZoomTable: raw 1 gives 6, raw 6 gives 1, and raw 0
    // and raw 7 stay as they are. Any other zoom uses the raw code as the position, except that 15
    // becomes CAN_ZOOM_CODE_UNKNOWN.
    if (reversed_zoom(si)) {
        // A code past the eight table entries yields position 0 and an error, not an out-of-bounds
        // read.
        if (raw >= sizeof kZoomTable) {
            *position = 0;
            return ERR_PARAM_OUT_OF_RANGE;
        }
        *position = kZoomTable[raw];
        seed_zoom_position(kZoomTable[raw]);
        return 0;
    }
    *position = raw == kZoomCodeUnknown ? CAN_ZOOM_CODE_UNKNOWN : raw;
    return 0;
}

int can_read_all_zoom(sysInfo *si)
{
    if (const int rc = check_board(si))
        return rc;
    if (si->can.zoomType == 0)
        return ERR_ZOOM_NOT_AVAILABLE;
    if (reversed_zoom(si))
        return ERR_INVALID_PARAM;
    BridgeInfo *b = si->can.bridge;
    if (b == nullptr)
        return ERR_HW_FAIL;
    // Zeroed, so the buffer holds known values before the node fills it.
    unsigned char codes[6] = {};
    if (const int rc = read_bytes(kAllZoomCodes, codes, __func__))
        return rc;
    const int32_t n = si->can.numZoomPositions;
    // The count comes from can_get_brmtr_config, so call that first. With n = 4, only entries 0 to
    // 3 are set and later entries keep their old values. With n = 0, nothing is stored even though
    // the read still happens.
    for (int32_t i = 0; i < CAN_ZOOM_POSITIONS && i < n; ++i) {
        // The node reports six positions; a seventh stays unknown.
        const int32_t code = i < 6 ? codes[i] : kZoomCodeUnknown;
        b->zoomPositionCode[i] = code == kZoomCodeUnknown ? CAN_ZOOM_CODE_UNKNOWN : code;
    }
    return 0;
}

int can_get_brmtr_config(sysInfo *si)
{
    if (const int rc = check_board(si))
        return rc;
    std::uint32_t v;
    if (const int rc = read_value(kBrMotorConfig, v, __func__))
        return rc;
    // The low three bits hold the zoom count and bits 8 to 10 hold the turret count. For example,
    // v = 0x0305 gives 5 zoom and 3 turret positions, and each count is at most 7.
    si->can.numZoomPositions = static_cast<int32_t>(v & 0x07);
    si->can.numTurretPositions = static_cast<int32_t>((v >> 8) & 0x07);
    return 0;
}

}  // extern "C"
