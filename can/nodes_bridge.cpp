// Node operations of the bridge and its ramp generator (node 127), and of the
// digital scanner behind it.
#include <cstring>

#include "can/can_nodes.h"
#include "can/node_ops.hpp"
#include "core/byte_order.hpp"
#include "core/hook_block.hpp"
#include "core/print.h"
#include "core/timing.h"

using namespace vx::can;

namespace {

// Every object here lives on the ramp node. The code in each Object is the error reported when the
// node refuses a transfer: ERR_CAN_SDO_BRIDGE_ERROR for the bridge group and
// ERR_CAN_SDO_RAMP_ERROR for the ramp group.
constexpr std::uint8_t kNode = CAN_NODE_ID_RAMP;
constexpr int kBridge = ERR_CAN_SDO_BRIDGE_ERROR;
constexpr int kRamp = ERR_CAN_SDO_RAMP_ERROR;

constexpr Object kBridgeStatus{kNode, 0x2010, 1, 1, kBridge};
constexpr Object kBridgeConfig{kNode, 0x2010, 2, 2, kRamp};
constexpr Object kDigitalOut{kNode, 0x6200, 1, 1, kBridge};
constexpr Object kOutputPolarity{kNode, 0x6240, 1, 1, kBridge};
constexpr Object kOutputBit{kNode, 0x6220, 1, 1, kBridge};
constexpr Object kSyncGen{kNode, 0x2030, 0, 4, kRamp};
constexpr Object kRampControl{kNode, 0x2000, 0, 1, kRamp};
constexpr Object kRampSelect{kNode, 0x2001, 0, 1, kRamp};
constexpr Object kPifocOffset{kNode, 0x2009, 1, 2, kRamp};
constexpr Object kPiSelect{kNode, 0x2041, 1, 1, kRamp};
constexpr Object kPiAmplitude{kNode, 0x2041, 2, 4, kRamp};
constexpr Object kPiVelocity{kNode, 0x2041, 3, 4, kRamp};
constexpr Object kPiStart{kNode, 0x2041, 6, 1, kRamp};
constexpr Object kPiStatusOld{kNode, 0x2041, 11, 2, kRamp};
constexpr Object kPiStatusNew{kNode, 0x2040, 0, 2, kRamp};
constexpr Object kPiLoadDdl{kNode, 0x2041, 19, 1, kRamp};
constexpr Object kPiDdlCount{kNode, 0x2041, 20, 2, kRamp};

// The pifoc wait reads the ramp status up to 20 times, 100 ms apart, roughly two seconds on the
// time scale before it times out. A DDL table load is given a flat two seconds.
constexpr int kPifocWaitReads = 20;
constexpr std::uint32_t kPifocWaitMs = 100;
constexpr std::uint32_t kDdlLoadMs = 2000;

// Board check, then a slot 0-3 as its object index.
int board_and_slot(const sysInfo *si, std::int32_t slot, std::uint16_t &index)
{
    if (const int rc = check_board(si))
        return rc;
    // The board check runs first, so a wrong board is reported even when the slot is also out of
    // range.
    return slot_index(slot, index) ? 0 : ERR_PARAM_OUT_OF_RANGE;
}

int board_and_scanner(const sysInfo *si)
{
    if (const int rc = check_board(si))
        return rc;
    // Any scanner kind other than the two digital ones is rejected with ERR_INVALID_PARAM.
    return digital_scanner(si) ? 0 : ERR_INVALID_PARAM;
}

}  // namespace

extern "C" {

int can_read_bridge_status(sysInfo *si, uint8_t *status)
{
    return board_read(si, kBridgeStatus, status, __func__);
}

int can_bridge_read_config(sysInfo *si, uint16_t *word)
{
    return board_read(si, kBridgeConfig, word, __func__);
}

int can_bridge_write_config(sysInfo *si, int32_t word)
{
    return board_write(si, kBridgeConfig, word, 0, 0xFFFF, __func__);
}

int can_write_fg_trigger(sysInfo *si, int32_t value)
{
    if (const int rc = check_board(si))
        return rc;
    // The range is checked against 16 bits before the width is known. Old firmware therefore
    // accepts values above 255 and keeps only their low byte.
    if (!within(value, 0, 0xFFFF))
        return ERR_PARAM_OUT_OF_RANGE;
    // Firmware up to 1.11 has a one-byte object and takes the low byte.
    const std::uint8_t bytes = bridge_firmware_above(si, 1, 11) ? 2 : 1;
    const Object trigger{kNode, 0x2010, 5, bytes, kBridge};
    // The mask matches the width: 0x1234 goes out as 0x1234 on firmware newer than 1.11 and as
    // 0x34 on older firmware.
    return write_value(trigger, static_cast<std::uint32_t>(value) & (bytes == 2 ? 0xFFFFu : 0xFFu),
                       __func__);
}

int can_bridge_read_digitalout(sysInfo *si, uint8_t *value)
{
    return board_read(si, kDigitalOut, value, __func__);
}

int can_bridge_write_digitalout(sysInfo *si, int32_t value)
{
    return board_write(si, kDigitalOut, value, 0, 0xFF, __func__);
}

int can_set_align_illumination_diode(sysInfo *si, int on)
{
    if (const int rc = check_board(si))
        return rc;
    const BridgeInfo *b = si->can.bridge;
    // No bridge record, or a major version of 0, ends the call with success and nothing sent.
    if (b == nullptr || b->firmwareMajor == 0)
        return 0;
    if (can_version_compare(b->firmwareMajor, b->firmwareMinor, 10, 9) < 0) {
        // Older bridges drive the diode through bit 0 of the output byte, active low.
        uint8_t out;
        if (const int rc = can_bridge_read_digitalout(si, &out))
            return rc;
        // Read-modify-write keeps the other seven output bits: on turns 0x05 into 0x04, and off
        // turns 0x04 into 0x05.
        out = static_cast<uint8_t>(on ? (out & ~1u) : (out | 1u));
        return can_bridge_write_digitalout(si, out);
    }
    // Newer bridges take the output polarity first, then the bit itself. If the polarity write
    // fails, the bit is not touched.
    if (const int rc = write_value(kOutputPolarity, 1, __func__))
        return rc;
    return write_value(kOutputBit, on ? 1 : 0, __func__);
}

int can_write_syncgen(sysInfo *si, double rate)
{
    if (const int rc = check_board(si))
        return rc;
    // within also rejects NaN. The double is narrowed to float for the four-byte object.
    if (!within(rate, 0, 100000))
        return ERR_PARAM_OUT_OF_RANGE;
    return write_float(kSyncGen, static_cast<float>(rate), __func__);
}

int can_ramp_start(sysInfo *si)
{
    if (const int rc = check_board(si))
        return rc;
    // Digital scanners are started through the PI path, which repeats the board check and adds the
    // scanner check.
    if (digital_scanner(si))
        return can_pi_ramp_start(si);
    return write_value(kRampControl, 1, __func__);
}

int can_read_ramp_status(sysInfo *si, uint8_t *status)
{
    if (const int rc = check_board(si))
        return rc;
    // The null check comes before the scanner branch, so both paths get it.
    if (status == nullptr)
        return ERR_INVALID_PARAM;
    if (digital_scanner(si))
        return can_read_pi_ramp_status(si, status);
    return read_into(kRampControl, status, __func__);
}

int can_write_ramp_select(sysInfo *si, int32_t ramp)
{
    if (const int rc = check_board(si))
        return rc;
    if (digital_scanner(si))
        return can_write_pi_ramp_select(si, ramp);
    // Analog ramps are numbered 0 to 3 here; the PI path uses its own range starting at 1.
    return write_in_range(kRampSelect, ramp, 0, 3, __func__);
}

int can_read_ramp_valid(sysInfo *si, int32_t slot, uint8_t *valid)
{
    std::uint16_t index = 0;
    if (const int rc = board_and_slot(si, slot, index))
        return rc;
    if (valid == nullptr)
        return ERR_INVALID_PARAM;
    if (digital_scanner(si)) {
        // The digital scanner keeps its ramps itself: every slot is valid.
        *valid = 1;
        return 0;
    }
    std::uint32_t v;
    // Sub-index 1 of the slot's object holds its valid flag.
    const int rc = read_value({kNode, index, 1, 1, kRamp}, v, __func__);
    if (rc == 0)
        *valid = static_cast<uint8_t>(v);
    return rc;
}

int can_write_ramp_trigger(sysInfo *si, int32_t slot, int32_t start, float cameraRate, float rate)
{
    std::uint16_t index = 0;
    if (const int rc = board_and_slot(si, slot, index))
        return rc;
    const double frame = trigger_frame(start, cameraRate, rate);
    // Frames 0 to 255 are accepted into a two-byte object. An infinite or NaN frame, from a zero
    // or NaN rate, also fails here, and printable_int keeps the message's number defined.
    if (!within(frame, 0, 255)) {
        u_print_hook()("%s: calculated frameNumber=%d outside of valid range\n", __func__,
                       printable_int(frame));
        return ERR_PARAM_OUT_OF_RANGE;
    }
    return write_value({kNode, index, 2, 2, kRamp}, static_cast<std::uint32_t>(frame), __func__);
}

int can_write_ramp_rate(sysInfo *si, int32_t slot, double rate)
{
    std::uint16_t index = 0;
    if (const int rc = board_and_slot(si, slot, index))
        return rc;
    if (!within(rate, 0, 200))
        return ERR_PARAM_OUT_OF_RANGE;
    // Stored in thousandths: 1.5 becomes 1500.0, so the 0 to 200 range maps to 0 to 200000.
    return write_float({kNode, index, 4, 4, kRamp}, static_cast<float>(rate * 1000.0), __func__);
}

int can_write_ramp_data(sysInfo *si, int32_t slot, const uint16_t *points)
{
    std::uint16_t index = 0;
    if (const int rc = board_and_slot(si, slot, index))
        return rc;
    if (points == nullptr)
        return ERR_INVALID_PARAM;
    // points must hold CAN_RAMP_POINTS values. Each is stored as two bytes, low byte first, and
    // the whole table goes in one transfer to sub-index 5.
    constexpr std::size_t kBytes = 2 * CAN_RAMP_POINTS;
    vx::HookPtr<unsigned char> bytes = vx::hook_alloc<unsigned char>(kBytes);
    if (!bytes)
        return ERR_NO_MEM;
    for (std::size_t i = 0; i < CAN_RAMP_POINTS; ++i)
        vx::store_le<std::uint16_t>(bytes.get() + 2 * i, points[i]);
    return can_sdo_write2(kNode, index, 5, bytes.get(), kBytes, 1, kRamp, __func__);
}

int can_write_pifoc_offset(sysInfo *si, int32_t offset, int wait)
{
    if (const int rc = check_board(si))
        return rc;
    if (!within(offset, 0, 0xFFFF))
        return ERR_PARAM_OUT_OF_RANGE;
    // With a digital scanner the call succeeds without writing anything or stamping the write
    // time.
    if (digital_scanner(si))
        return 0;
    // Waiting is allowed only on the ramp generator family. This check comes before the write, so
    // nothing is sent when it fails.
    if (wait && !ramp_generator_family(si->sysType))
        return ERR_WRONG_SYSTEM_TYPE;
    if (const int rc = write_value(kPifocOffset, static_cast<std::uint32_t>(offset), __func__))
        return rc;
    // Stamped only after a successful write.
    si->can.scanner.offsetWriteTime = u_wall_seconds();
    if (!wait)
        return 0;
    // wait_first is false, so the first status read comes at once; status 0 means idle. A read
    // error ends the wait with that error, and twenty non-idle reads give ERR_RAMP_WAIT_TIMEOUT.
    return poll_until(kPifocWaitReads, kPifocWaitMs, false, ERR_RAMP_WAIT_TIMEOUT, [si](bool &idle) {
        uint8_t status = 0;
        const int rc = can_read_ramp_status(si, &status);
        idle = status == 0;
        return rc;
    });
}

int can_write_pi_ramp_select(sysInfo *si, int32_t ramp)
{
    if (const int rc = board_and_scanner(si))
        return rc;
    // DDL scanners take ramps 1 to 15, the other digital kind 1 to 100.
    const int32_t last = si->can.scanner.kind == CAN_SCANNER_DIGITAL_DDL ? 15 : 100;
    return write_in_range(kPiSelect, ramp, 1, last, __func__);
}

int can_read_pi_ramp_amplitude(sysInfo *si, float *amplitude)
{
    if (const int rc = board_and_scanner(si))
        return rc;
    if (amplitude == nullptr)
        return ERR_INVALID_PARAM;
    return read_float(kPiAmplitude, *amplitude, __func__);
}

int can_read_pi_ramp_velocity(sysInfo *si, float *velocity)
{
    if (const int rc = board_and_scanner(si))
        return rc;
    if (velocity == nullptr)
        return ERR_INVALID_PARAM;
    return read_float(kPiVelocity, *velocity, __func__);
}

int can_pi_ramp_start(sysInfo *si)
{
    if (const int rc = board_and_scanner(si))
        return rc;
    return write_value(kPiStart, 1, __func__);
}

int can_read_pi_ramp_status(sysInfo *si, uint8_t *status)
{
    if (const int rc = board_and_scanner(si))
        return rc;
    if (status == nullptr)
        return ERR_INVALID_PARAM;
    // Bridge firmware from 5.6 on reports the scanner's state in an object of its own.
    const Object &o = bridge_firmware_above(si, 5, 5) ? kPiStatusNew : kPiStatusOld;
    std::uint32_t v;
    const int rc = read_value(o, v, __func__);
    // Any nonzero raw status is reported as 3 and zero as 0, the value the pifoc wait treats as
    // idle.
    if (rc == 0)
        *status = v != 0 ? 3 : 0;
    return rc;
}

int can_read_pi_serial_integer(sysInfo *si, uint8_t subIndex, int32_t *value)
{
    if (const int rc = board_and_scanner(si))
        return rc;
    if (value == nullptr)
        return ERR_INVALID_PARAM;
    std::uint32_t v;
    // Two bytes, zero-extended, so the result lies in 0 to 65535 whatever subIndex names.
    const int rc = read_value({kNode, 0x2041, subIndex, 2, kRamp}, v, __func__);
    if (rc == 0)
        *value = static_cast<int32_t>(v);
    return rc;
}

int can_pi_load_ddl_tables(sysInfo *si, int32_t *count)
{
    if (const int rc = check_board(si))
        return rc;
    if (si->can.scanner.kind != CAN_SCANNER_DIGITAL_DDL)
        return ERR_INVALID_PARAM;
    if (count == nullptr)
        return ERR_INVALID_PARAM;
    // Writing 0 to sub-index 19 starts the load. The two-second pause then counts toward
    // paused_microseconds, and the count is read from sub-index 20 through
    // can_read_pi_serial_integer, which repeats the board and scanner checks.
    if (const int rc = write_value(kPiLoadDdl, 0, __func__))
        return rc;
    pause_ms(kDdlLoadMs);
    u_idle();
    return can_read_pi_serial_integer(si, kPiDdlCount.sub, count);
}

}  // extern "C"
