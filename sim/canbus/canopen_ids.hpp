// CANopen's numbers that both ends of the simulated bus use: the function
// codes' COB-ID bases (the node ID is added) and the SDO abort codes.
#ifndef VEXA_SIM_CANBUS_CANOPEN_IDS_HPP
#define VEXA_SIM_CANBUS_CANOPEN_IDS_HPP

#include <cstdint>

namespace vx::sim {

namespace cob {
constexpr std::uint16_t kNmt = 0x000;
constexpr std::uint16_t kEmcy = 0x080;
constexpr std::uint16_t kSdoResponse = 0x580;
constexpr std::uint16_t kSdoRequest = 0x600;
constexpr std::uint16_t kHeartbeat = 0x700;
}  // namespace cob

namespace sdo_abort {
constexpr std::uint32_t kToggle = 0x05030000;
constexpr std::uint32_t kTimeout = 0x05040000;
constexpr std::uint32_t kCommand = 0x05040001;
constexpr std::uint32_t kWriteOnly = 0x06010001;
constexpr std::uint32_t kReadOnly = 0x06010002;
constexpr std::uint32_t kNoObject = 0x06020000;
constexpr std::uint32_t kLength = 0x06070010;
constexpr std::uint32_t kTooLong = 0x06070012;
constexpr std::uint32_t kTooShort = 0x06070013;
constexpr std::uint32_t kNoSubIndex = 0x06090011;
constexpr std::uint32_t kRange = 0x06090030;
constexpr std::uint32_t kTooHigh = 0x06090031;
constexpr std::uint32_t kTooLow = 0x06090032;
constexpr std::uint32_t kGeneral = 0x08000000;
constexpr std::uint32_t kDeviceState = 0x08000022;
}  // namespace sdo_abort

}  // namespace vx::sim

#endif
