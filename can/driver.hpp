// Inside the CAN layer: the dual motor driver's objects and operations, shared by
// the driver's own operations and the wrappers of the nodes built on it. These take
// the caller's name for their messages and leave the board check to the caller.
#ifndef VEXA_CAN_DRIVER_HPP
#define VEXA_CAN_DRIVER_HPP

#include <cstdint>

#include "can/can_nodes.h"
#include "can/node_ops.hpp"

namespace vx::can::driver {

constexpr int kCode = ERR_CAN_SDO_DMD_ERROR;

constexpr Object motor1_control(std::uint8_t node) { return {node, 0x2000, 0, 1, kCode}; }
constexpr Object motor1_mode(std::uint8_t node) { return {node, 0x2002, 0, 1, kCode}; }
constexpr Object motor1_velocity(std::uint8_t node) { return {node, 0x2004, 0, 4, kCode}; }
constexpr Object motor2_control(std::uint8_t node) { return {node, 0x2020, 0, 1, kCode}; }
constexpr Object motor2_status(std::uint8_t node) { return {node, 0x2021, 0, 1, kCode}; }
constexpr Object motor2_level(std::uint8_t node) { return {node, 0x2028, 0, 2, kCode}; }
constexpr Object motor2_current(std::uint8_t node) { return {node, 0x2034, 0, 2, kCode}; }
constexpr Object motor2_max_current(std::uint8_t node) { return {node, 0x2036, 0, 2, kCode}; }
constexpr Object motor2_position(std::uint8_t node) { return {node, 0x2047, 0, 1, kCode}; }
constexpr Object keypress_mode(std::uint8_t node) { return {node, 0x2044, 8, 1, kCode}; }

// Motor 2's status bits.
constexpr std::uint8_t kMoving = 0x02;

int byte_write(const Object &o, std::int32_t value, const char *caller);
int mode_write(std::uint8_t node, std::int32_t mode, const char *caller);
int velocity_write(std::uint8_t node, double velocity, const char *caller);
int max_current_read(std::uint8_t node, std::int32_t *current, const char *caller);
int current_write(std::uint8_t node, std::int32_t current, const char *caller);
int level_read(std::uint8_t node, std::int32_t *level, int invert, const char *caller);
int level_write(std::uint8_t node, std::int32_t level, int invert, bool signal, const char *caller);

// A node built on the driver: its availability flag, the label of its guard
// message, and the code that replaces the driver's.
struct Node {
    std::uint8_t id;
    std::uint8_t can_node_flags::*available;
    const char *label;
    int code;
};

constexpr Node kRs{CAN_NODE_ID_DD_RS, &can_node_flags::rsDiffuserDisk,
                   "Ring-of-Fire and Diffuser Disk", ERR_CAN_SDO_ROF_ERROR};
constexpr Node kZoom{CAN_NODE_ID_DD_ZOOM, &can_node_flags::zoomDiffuserDisk,
                     "Zoom and Diffuser Disk", ERR_CAN_SDO_ZOOM_ERROR};
constexpr Node kNdw{CAN_NODE_ID_FOCUS_NDW, &can_node_flags::focusNdWheel, "Focus and ND Wheel",
                    ERR_CAN_SDO_NDW_ERROR};

// Board check and the node's availability guard.
int guard(const sysInfo *si, const Node &n, const char *operation);

// A wrapper: guard, then op(operation) with the node's code for the driver's.
template <typename Op>
int wrapped(const sysInfo *si, const Node &n, const char *operation, Op op)
{
    if (const int rc = guard(si, n, operation))
        return rc;
    return remap(op(operation), kCode, n.code);
}

}  // namespace vx::can::driver

#endif
