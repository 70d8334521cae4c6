// The instrument's CAN nodes: what each one holds in its dictionary and how it
// behaves. Every node changes the shared World where the instrument's physics
// are concerned (light level, ND wheel, zoom, turret), so that other simulated
// devices see what the nodes did.
//
//   node  device                        behaviour
//   127   bridge and ramp generator     bridge status and configuration word,
//                                       digital outputs, sync generator, four
//                                       ramp slots that run for a while when
//                                       started, digital-scanner (PI) objects
//   61    LED light                     light level into the World
//   62    triple PZT, 52 large aperture four PZT ramp slots, fault word 0x1002
//   63    dual brush motor              turret and zoom changer: reports by PDO
//   64    focus & ND wheel              the wheel turns to its level, homes
//   66    auxiliary motor               moves between two end positions
//   68    ring/spot & diffuser disk     moves between two end positions
//   70    zoom & diffuser disk          diffuser disk settings
//   72/73 wands                         buttons reported by PDO
//
// Motions take time (nominal milliseconds on the time scale) and are reported
// the way the nodes report them: PDO 2 carries the motor status (bit 1 moving,
// bits 3-4 home status) and, for the two-position motors, the position in byte
// 2; the brush motor sends the turret position in PDO 1 and the zoom state in
// PDO 2 (byte 0 bit 3 moving, bit 5 settling; byte 1 the zoom code).
#ifndef VEXA_SIM_CANBUS_INSTRUMENT_NODES_HPP
#define VEXA_SIM_CANBUS_INSTRUMENT_NODES_HPP

#include "sim/canbus/canopen_node.hpp"
#include "sim/world/world.hpp"

namespace vx::sim {

namespace node_id {
constexpr std::uint8_t kLargeAperture = 52;
constexpr std::uint8_t kLed = 61;
constexpr std::uint8_t kTriplePzt = 62;
constexpr std::uint8_t kBrushMotor = 63;
constexpr std::uint8_t kFocusNdWheel = 64;
constexpr std::uint8_t kAuxMotor = 66;
constexpr std::uint8_t kRingSpot = 68;
constexpr std::uint8_t kZoomDiffuser = 70;
constexpr std::uint8_t kWand = 72;
constexpr std::uint8_t kWand2 = 73;
constexpr std::uint8_t kBridge = 127;
}  // namespace node_id

// The product IDs the nodes report by default (identity object sub-index 2).
namespace product_id {
constexpr std::uint32_t kLed = 645010301;
constexpr std::uint32_t kBrushMotor = 645010901;
constexpr std::uint32_t kBrushMotorEncodedZoom = 645010903;
constexpr std::uint32_t kGeneric = 645000000;
}  // namespace product_id

// The ramp objects of the ramp generator (node 127) and the PZT nodes (62,
// 52): start and status 0x2000, slot select 0x2001, four slots 0x2003-0x2006
// (valid flag, trigger, rate, drive points; the PZT nodes add three gains). A
// slot is valid once its points arrived whole (the ramp generator's full table
// of 16384 points; any even number of bytes on a PZT node) and invalid from the
// start of a new download of them. A started ramp runs (status 1, busy) for
// kRampRunMs; a slot that is not valid, or a start while one runs, is refused.
class RampNode : public CanopenNode {
public:
    static constexpr std::uint32_t kRampRunMs = 200;

protected:
    RampNode(CanBus &bus, std::uint8_t id, const NodeIdentity &identity, bool pzt);
    std::uint32_t before_write(std::uint16_t index, std::uint8_t sub,
                               const std::vector<std::uint8_t> &data) override;
    void after_write(std::uint16_t index, std::uint8_t sub) override;
    void begin_download(std::uint16_t index, std::uint8_t sub) override;
    void tick(Clock::time_point now) override;

private:
    const bool pzt_;
    Clock::time_point ramp_ends_{};
    bool ramp_running_ = false;
};

// The bridge's own objects and the ramp generator, on node 127.
class BridgeNode : public RampNode {
public:
    // Status byte bit 3: the external 12 V supply is good.
    static constexpr std::uint8_t kStatusPowerGood = 0x08;

    static constexpr int kPiRamps = 100;

    // Firmware newer than 1.11 takes a 2-byte frame-grabber trigger, older
    // firmware one byte.
    BridgeNode(CanBus &bus, std::uint8_t firmware_major, std::uint8_t firmware_minor);
    ~BridgeNode() override;

    // The status byte (bit 3 the external 12 V supply good, bit 2 a -12 V trip,
    // bit 1 a +12 V trip).
    void set_status(std::uint8_t status);
    // The digital scanner's PI ramp n (1-100): its amplitude (um) and velocity
    // (nm/s), as the scanner reports them once selected; by default 10 n and 100.
    bool set_pi_ramp(int n, float amplitude, float velocity);
    // How many DDL tables a load reports.
    void set_ddl_tables(std::uint16_t count);

protected:
    std::uint32_t before_write(std::uint16_t index, std::uint8_t sub,
                               const std::vector<std::uint8_t> &data) override;
    void after_write(std::uint16_t index, std::uint8_t sub) override;
    void tick(Clock::time_point now) override;

private:
    Clock::time_point pi_ramp_ends_{};
    bool pi_ramp_running_ = false;
    float pi_amplitude_[kPiRamps + 1];
    float pi_velocity_[kPiRamps + 1];
};

class LedNode : public CanopenNode {
public:
    LedNode(CanBus &bus, World &world, std::uint32_t product);
    ~LedNode() override;

protected:
    std::uint32_t before_write(std::uint16_t index, std::uint8_t sub,
                               const std::vector<std::uint8_t> &data) override;
    void after_write(std::uint16_t index, std::uint8_t sub) override;

private:
    World &world_;
};

// Triple PZT (62) and large aperture (52): ramp objects and the fault word
// 0x1002 (its top byte holds the PZT fault bits).
class PztNode : public RampNode {
public:
    PztNode(CanBus &bus, std::uint8_t id);
    ~PztNode() override;

    // The fault bits of the top byte of 0x1002 (bits 0-2 channel faults, 4-5
    // high-voltage under/over, 6 VSync lost).
    void set_faults(std::uint8_t faults);
};

// The dual brush motor node: objective turret and zoom changer.
class BrushMotorNode : public CanopenNode {
public:
    static constexpr std::uint32_t kZoomMoveMs = 600;
    static constexpr std::uint32_t kZoomSettleMs = 200;

    BrushMotorNode(CanBus &bus, World &world, std::uint32_t product, std::uint8_t zoom_positions,
                   std::uint8_t turret_positions);
    ~BrushMotorNode() override;

    // The user turns the turret to position (1 to the number of positions).
    bool turn_turret(std::uint8_t position);
    // The zoom changer moves to position (0 to 7): moving, settling, at rest.
    bool move_zoom(std::uint8_t position);

protected:
    void tick(Clock::time_point now) override;

private:
    std::uint8_t zoom_code(std::uint8_t position) const;
    void report_zoom(std::uint8_t flags);

    World &world_;
    const bool encoded_zoom_;
    enum class Zoom { idle, moving, settling } zoom_ = Zoom::idle;
    std::uint8_t zoom_target_ = 0;
    Clock::time_point zoom_next_{};
};

// The dual motor driver nodes (64, 66, 68, 70): motor 1 drives a diffuser disk,
// motor 2 the node's own mechanism.
class MotorDriverNode : public CanopenNode {
public:
    enum class Mechanism { nd_wheel, aux_motor, ring_spot, diffuser_only };
    static constexpr std::uint16_t kMaxCurrent = 800;
    static constexpr std::uint32_t kHomeSearchMs = 600;
    static constexpr std::uint32_t kMoveToStartMs = 200;
    static constexpr std::uint32_t kTwoPositionMoveMs = 500;

    MotorDriverNode(CanBus &bus, World &world, std::uint8_t id, Mechanism mechanism);
    ~MotorDriverNode() override;

    // The next home search of the ND wheel fails (home status 0x10).
    void fail_home(bool fail);

protected:
    std::uint32_t before_write(std::uint16_t index, std::uint8_t sub,
                               const std::vector<std::uint8_t> &data) override;
    void after_write(std::uint16_t index, std::uint8_t sub) override;
    void tick(Clock::time_point now) override;

private:
    enum class Motion { none, wheel_move, home_search, move_to_start, two_position };
    void begin(Motion motion, std::uint32_t nominal_ms, std::uint8_t status);
    void report();

    World &world_;
    const Mechanism mechanism_;
    Motion motion_ = Motion::none;
    Clock::time_point motion_ends_{};
    std::uint8_t target_position_ = 1;
    bool fail_home_ = false;
};

// The ND wheel's transmission at a position of its range (0-65535), for a wheel
// of the given optical density range (WorldState::nd_density_range).
double nd_transmission_at(std::int32_t position, double density_range);

}  // namespace vx::sim

#endif
