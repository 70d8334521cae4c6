// The instrument's nodes. Values arrive little-endian from the SDO server; range
// checks answer with the standard's abort codes, as the nodes' firmware does.
#include "sim/canbus/instrument_nodes.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace vx::sim {
namespace {

// Copies at most 8 bytes into a zeroed buffer, so shorter data reads with zero high bytes and
// longer data is cut off. For example, decode<std::uint16_t> of the single byte 0x34 gives 0x0034.
// One-byte types take byte 0 directly; wider types are read little-endian.
template <typename T>
T decode(const std::vector<std::uint8_t> &data)
{
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, data.data(), std::min(data.size(), sizeof bytes));
    if constexpr (sizeof(T) == 1)
        return static_cast<T>(bytes[0]);
    else
        return load_le<T>(bytes);
}

// Copies the float's bit pattern unchanged into a 32-bit word, which is how the nodes' 4-byte
// float objects are stored.
std::uint32_t float_bits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// 0 when value is within [low, high], else the abort code that says which side
// it left (NaN is out of range).
std::uint32_t range_check(double value, double low, double high)
{
    // NaN fails both comparisons here and in the next test, so it falls through to kRange. For
    // example, range_check(5, 0, 3) gives kTooHigh.
    if (value >= low && value <= high)
        return 0;
    if (value > high)
        return sdo_abort::kTooHigh;
    return value < low ? sdo_abort::kTooLow : sdo_abort::kRange;
}

// Every node reports the same device type; only the product and the name differ.
NodeIdentity identity(std::uint32_t product, const char *name)
{
    NodeIdentity id;
    id.device_type = 0x000F0191;  // generic I/O profile with manufacturer extensions
    id.product = product;
    id.name = name;
    return id;
}

// Ramp slots 0-3 of the ramp generator and the PZT nodes: index 0x2003 + slot.
constexpr std::uint16_t kFirstSlot = 0x2003;
// The slot range is inclusive, so the valid indexes are 0x2003, 0x2004, 0x2005 and 0x2006.
constexpr std::uint16_t kLastSlot = 0x2006;
// The ramp generator's full table: 16384 two-byte points.
constexpr std::size_t kRampDataBytes = 32768;

// is_slot accepts the four slot indexes and nothing else, whatever the sub-index.
bool is_slot(std::uint16_t index)
{
    return index >= kFirstSlot && index <= kLastSlot;
}

}  // namespace

// Position 65535 gives 10^0 = 1, full transmission. Position 0 gives 10^-density_range, so a range
// of 3 gives 0.001 at home.
double nd_transmission_at(std::int32_t position, double density_range)
{
    // The full density at the home position, falling to 0 at the far end. The
    // library writes the light level bit-inverted, so its higher levels (which its
    // gain control raises when the image is too bright) are the denser filters.
    return std::pow(10.0, -density_range * (65535 - position) / 65535.0);
}

// ---- ramp objects ---------------------------------------------------------------

RampNode::RampNode(CanBus &bus, std::uint8_t id, const NodeIdentity &identity, bool pzt)
    : CanopenNode(bus, id, identity), pzt_(pzt)
{
    // 0x2000 is start and status, and 0x2001 is the slot selection; both start at 0.
    add_object(0x2000, 0, Access::read_write, 1, 0);
    add_object(0x2001, 0, Access::read_write, 1, 0);
    for (std::uint16_t index = kFirstSlot; index <= kLastSlot; ++index) {
        // Sub 1 is the valid flag, which only the node sets; sub 2 is the trigger, sub 4 the rate,
        // and sub 5 the write-only point table of up to kRampDataBytes.
        add_object(index, 1, Access::read_only, 1, 0);
        add_object(index, 2, Access::read_write, 2, 0);
        add_object(index, 4, Access::read_write, 4, 0);
        add_domain(index, 5, Access::write_only, 2, kRampDataBytes);
        // The pzt test is in the loop condition, so the ramp generator never adds gains 6-8.
        for (std::uint8_t gain = 6; pzt && gain <= 8; ++gain)
            add_object(index, gain, Access::read_write, 2, 0);
    }
}

// Returning 0 accepts the write; any other value is the abort code that refuses it before anything
// is stored.
std::uint32_t RampNode::before_write(std::uint16_t index, std::uint8_t sub, const std::vector<std::uint8_t> &data)
{
    // Slot selection accepts only 0-3, one value for each of 0x2003-0x2006.
    if (index == 0x2001)
        return range_check(decode<std::uint8_t>(data), 0, 3);
    if (index == 0x2000) {
        // Only the value 1 starts a ramp.
        if (decode<std::uint8_t>(data) != 1)
            return sdo_abort::kRange;
        // The slot comes from the current selection. For example, selecting 2 makes 0x2005 the
        // slot that must be valid.
        const auto slot = static_cast<std::uint16_t>(kFirstSlot + value<std::uint8_t>(0x2001, 0));
        // A ramp without points, or one already running, cannot start.
        return ramp_running_ || value<std::uint8_t>(slot, 1) == 0 ? sdo_abort::kDeviceState : 0;
    }
    // The PZT nodes' trigger and gains must lie in 0-16383; the ramp generator takes any value.
    if (pzt_ && is_slot(index) && (sub == 2 || sub >= 6))
        return range_check(decode<std::uint16_t>(data), 0, 16383);
    // PZT drive points are whole 2-byte values, so an odd byte count is refused; the ramp
    // generator's table length is judged only after the download.
    if (pzt_ && is_slot(index) && sub == 5 && data.size() % 2 != 0)
        return sdo_abort::kLength;
    return 0;
}

// The slot becomes invalid as soon as a new point download starts. A download that breaks off
// therefore leaves it invalid.
void RampNode::begin_download(std::uint16_t index, std::uint8_t sub)
{
    if (is_slot(index) && sub == 5)
        set_value<std::uint8_t>(index, 1, 0);
}

void RampNode::after_write(std::uint16_t index, std::uint8_t sub)
{
    if (is_slot(index) && sub == 5) {
        // The ramp generator plays its whole table: only a full one is a ramp.
        const std::size_t bytes = bytes_of(index, 5).size();
        const bool whole = pzt_ ? bytes >= 2 : bytes == kRampDataBytes;
        set_value<std::uint8_t>(index, 1, whole ? 1 : 0);
    } else if (index == 0x2000) {
        // Reached only after before_write has accepted a 1 for a valid, idle slot.
        ramp_running_ = true;
        ramp_ends_ = Clock::now() + scaled(kRampRunMs);
        wake_at(ramp_ends_);
    }
    // Every write refreshes the status from ramp_running_, so the stored start value 1 stands only
    // because the ramp has just begun.
    set_value<std::uint8_t>(0x2000, 0, ramp_running_ ? 1 : 0);
}

// Ends the ramp once its time is up and rewrites the status on every tick, whether or not anything
// changed.
void RampNode::tick(Clock::time_point now)
{
    if (ramp_running_ && now >= ramp_ends_)
        ramp_running_ = false;
    set_value<std::uint8_t>(0x2000, 0, ramp_running_ ? 1 : 0);
}

// ---- bridge and ramp generator ----------------------------------------------

BridgeNode::BridgeNode(CanBus &bus, std::uint8_t firmware_major, std::uint8_t firmware_minor)
    : RampNode(bus, node_id::kBridge, identity(product_id::kGeneric, "CAN bridge and ramp generator"), false)
{
    // For example, 1.12 and 2.0 get a 2-byte trigger object, and 1.11 gets a 1-byte one.
    const bool wide_trigger = firmware_major > 1 || firmware_minor > 11;
    // The bridge starts with its power-good bit set.
    add_object(0x2010, 1, Access::read_only, 1, kStatusPowerGood);
    add_object(0x2010, 2, Access::read_write, 2, 0);
    add_object(0x2010, 5, Access::read_write, wide_trigger ? 2 : 1, 0);
    add_object(0x6200, 1, Access::read_write, 1, 0);
    add_object(0x6220, 1, Access::read_write, 1, 0);
    add_object(0x6240, 1, Access::read_write, 1, 0);
    add_object(0x2030, 0, Access::read_write, 4, 0);
    add_object(0x2009, 1, Access::read_write, 2, 0);
    // The digital scanner: a PI ramp table behind the ramp generator.
    add_object(0x2040, 0, Access::read_only, 2, 0);
    // Ramp 1 is selected at first, so subs 2 and 3 start with ramp 1's defaults: amplitude 10 and
    // velocity 100.
    add_object(0x2041, 1, Access::read_write, 1, 1);
    add_object(0x2041, 2, Access::read_only, 4, float_bits(10.0f));
    add_object(0x2041, 3, Access::read_only, 4, float_bits(100.0f));
    add_object(0x2041, 6, Access::write_only, 1, 0);
    add_object(0x2041, 11, Access::read_only, 2, 0);
    add_object(0x2041, 19, Access::write_only, 1, 0);
    // A load reports 3 DDL tables until set_ddl_tables changes that.
    add_object(0x2041, 20, Access::read_only, 2, 3);
    // The arrays hold kPiRamps + 1 entries so that ramp n sits at index n. Entry 0 is filled, but
    // selection never reaches it because it only accepts 1-100.
    for (int n = 0; n <= kPiRamps; ++n) {
        pi_amplitude_[n] = 10.0f * static_cast<float>(n);
        pi_velocity_[n] = 100.0f;
    }
}

void BridgeNode::set_status(std::uint8_t status)
{
    locked([&] { set_value<std::uint8_t>(0x2010, 1, status); });
}

// Out-of-range ramp numbers change nothing and return false.
bool BridgeNode::set_pi_ramp(int n, float amplitude, float velocity)
{
    if (n < 1 || n > kPiRamps)
        return false;
    locked([&] {
        pi_amplitude_[n] = amplitude;
        pi_velocity_[n] = velocity;
        // Only the selected ramp is mirrored into subs 2 and 3 now; any other ramp shows its
        // values when after_write selects it.
        if (value<std::uint8_t>(0x2041, 1) == n) {
            set_value<std::uint32_t>(0x2041, 2, float_bits(amplitude));
            set_value<std::uint32_t>(0x2041, 3, float_bits(velocity));
        }
    });
    return true;
}

void BridgeNode::set_ddl_tables(std::uint16_t count)
{
    locked([&] { set_value<std::uint16_t>(0x2041, 20, count); });
}

BridgeNode::~BridgeNode()
{
    stop();
}

std::uint32_t BridgeNode::before_write(std::uint16_t index, std::uint8_t sub, const std::vector<std::uint8_t> &data)
{
    // The 4 bytes are read as a float and must lie in 0-100000; NaN is refused with kRange.
    if (index == 0x2030)
        return range_check(std::bit_cast<float>(decode<std::uint32_t>(data)), 0.0, 100000.0);
    if (index == 0x2041 && sub == 1)
        return range_check(decode<std::uint8_t>(data), 1, 100);
    // A PI ramp cannot start while one runs; other writes to sub 6 are always accepted.
    if (index == 0x2041 && sub == 6)
        return pi_ramp_running_ ? sdo_abort::kDeviceState : 0;
    // Anything not handled here gets the ramp objects' checks.
    return RampNode::before_write(index, sub, data);
}

void BridgeNode::after_write(std::uint16_t index, std::uint8_t sub)
{
    // Runs first so that the ramp slots and 0x2000 stay up to date on every write.
    RampNode::after_write(index, sub);
    if (index == 0x2041 && sub == 1) {
        // Each PI ramp has its own amplitude and velocity.
        const auto ramp = value<std::uint8_t>(0x2041, 1);
        set_value<std::uint32_t>(0x2041, 2, float_bits(pi_amplitude_[ramp]));
        set_value<std::uint32_t>(0x2041, 3, float_bits(pi_velocity_[ramp]));
    } else if (index == 0x2041 && sub == 6) {
        pi_ramp_running_ = true;
        pi_ramp_ends_ = Clock::now() + scaled(kRampRunMs);
        wake_at(pi_ramp_ends_);
    }
    // Both PI status objects are refreshed from pi_ramp_running_ after any write.
    set_value<std::uint16_t>(0x2040, 0, pi_ramp_running_ ? 1 : 0);
    set_value<std::uint16_t>(0x2041, 11, pi_ramp_running_ ? 1 : 0);
}

void BridgeNode::tick(Clock::time_point now)
{
    // The base tick keeps the ramp generator's timer running beside the PI ramp's.
    RampNode::tick(now);
    if (pi_ramp_running_ && now >= pi_ramp_ends_) {
        pi_ramp_running_ = false;
        set_value<std::uint16_t>(0x2040, 0, 0);
        set_value<std::uint16_t>(0x2041, 11, 0);
    }
}

// ---- LED ----------------------------------------------------------------------

LedNode::LedNode(CanBus &bus, World &world, std::uint32_t product)
    : CanopenNode(bus, node_id::kLed, identity(product, "LED light")), world_(world)
{
    // These are the defaults, and 0x2002, 0x2004 and 0x2006 start inside the ranges that
    // before_write enforces.
    add_object(0x2000, 0, Access::read_write, 1, 0);
    add_object(0x2001, 0, Access::read_write, 2, 0);
    add_object(0x2002, 0, Access::read_write, 2, 1000);
    add_object(0x2004, 0, Access::read_write, 2, 4500);
    add_object(0x2006, 0, Access::read_write, 4, 20000);
}

LedNode::~LedNode()
{
    stop();
}

// Only 0x2002, 0x2004 and 0x2006 are range-checked; the light level 0x2001 accepts any 16-bit
// value.
std::uint32_t LedNode::before_write(std::uint16_t index, std::uint8_t, const std::vector<std::uint8_t> &data)
{
    switch (index) {
    case 0x2002:
        return range_check(decode<std::uint16_t>(data), 0, 1000);
    case 0x2004:
        return range_check(decode<std::uint16_t>(data), 0, 10000);
    case 0x2006:
        return range_check(decode<std::uint32_t>(data), 0, 1000000);
    default:
        return 0;
    }
}

void LedNode::after_write(std::uint16_t index, std::uint8_t)
{
    if (index != 0x2001)
        return;
    // The raw level is scaled to 0-1: 65535 gives 1.0 and 0 gives 0.
    const double level = value<std::uint16_t>(0x2001, 0) / 65535.0;
    world_.update([&](WorldState &s) { s.light_level = level; });
}

// ---- PZT ramp nodes -------------------------------------------------------------

PztNode::PztNode(CanBus &bus, std::uint8_t id)
    : RampNode(bus, id, identity(product_id::kGeneric, id == node_id::kTriplePzt ? "Triple PZT" : "Large aperture PZT"),
               true)
{
}

PztNode::~PztNode()
{
    stop();
}

void PztNode::set_faults(std::uint8_t faults)
{
    // The faults go into the top byte and the lower 24 bits are cleared. For example, faults 0x05
    // give 0x05000000.
    locked([&] { set_value<std::uint32_t>(0x1002, 0, static_cast<std::uint32_t>(faults) << 24); });
}

// ---- dual brush motor: turret and zoom ----------------------------------------------

BrushMotorNode::BrushMotorNode(CanBus &bus, World &world, std::uint32_t product, std::uint8_t zoom_positions,
                               std::uint8_t turret_positions)
    : CanopenNode(bus, node_id::kBrushMotor, identity(product, "Dual brush motor")),
      world_(world),
      encoded_zoom_(product == product_id::kBrushMotorEncodedZoom)
{
    // The node starts where the World's turret and zoom already are.
    const WorldState s = world.snapshot();
    // The World counts turret positions from 0, but the node reports them from 1.
    const auto turret = static_cast<std::uint8_t>(s.turret_position + 1);
    zoom_target_ = static_cast<std::uint8_t>(s.zoom_position & 7);
    add_object(0x2001, 0, Access::read_only, 1, 0x80);
    add_object(0x2002, 0, Access::read_only, 1, turret);
    // zoom_code depends on encoded_zoom_, which the initialiser list has already set before this
    // body runs.
    add_object(0x2012, 0, Access::read_only, 1, zoom_code(zoom_target_));
    add_object(0x2015, 0, Access::read_only, 6, 0);
    // The code each zoom position reads as: unused positions are unknown (15).
    std::vector<std::uint8_t> &codes = bytes_of(0x2015, 0);
    // Six positions are listed; those beyond zoom_positions read as 15.
    for (std::uint8_t i = 0; i < 6; ++i)
        codes[i] = i < zoom_positions ? zoom_code(i) : 15;
    // Packs the zoom count into bits 0-2 and the turret count into bits 8-10. For example, 5 zoom
    // and 3 turret positions give 0x0305; turn_turret reads the turret count back from here.
    add_object(0x2020, 1, Access::read_only, 2,
               static_cast<std::uint16_t>((zoom_positions & 7) | ((turret_positions & 7) << 8)));
}

BrushMotorNode::~BrushMotorNode()
{
    stop();
}

std::uint8_t BrushMotorNode::zoom_code(std::uint8_t position) const
{
    // The encoded zoom's sensor counts the positions the other way round; the
    // mapping is its own inverse.
    static constexpr std::uint8_t kEncoded[8] = {0, 6, 5, 4, 3, 2, 1, 7};
    // Position & 7 keeps the index inside the table. For example, 2 maps to 5 and 5 maps back to
    // 2.
    return encoded_zoom_ ? kEncoded[position & 7] : position;
}

void BrushMotorNode::report_zoom(std::uint8_t flags)
{
    // Byte 1 is read from 0x2012, so a moving report still carries the old code; tick writes the
    // new code before the settling report.
    send_pdo(2, {flags, value<std::uint8_t>(0x2012, 0), 0, 0, 0, 0, 0, 0});
}

bool BrushMotorNode::turn_turret(std::uint8_t position)
{
    const bool turned = locked([&] {
        // The turret count comes from bits 8-10 of 0x2020, as the constructor packed it.
        const auto count = static_cast<std::uint8_t>((value<std::uint16_t>(0x2020, 1) >> 8) & 7);
        // A position of 0 or above the count changes nothing and sends nothing.
        if (position < 1 || position > count)
            return false;
        set_value<std::uint8_t>(0x2002, 0, position);
        send_pdo(1, {position, 0, 0, 0, 0, 0, 0, 0});
        return true;
    });
    // The World is updated only after locked has returned, and only for an accepted turn; it
    // stores the position 0-based.
    if (turned)
        world_.update([&](WorldState &s) { s.turret_position = position - 1; });
    return turned;
}

bool BrushMotorNode::move_zoom(std::uint8_t position)
{
    // Any position up to 7 is accepted, even beyond the configured count.
    if (position > 7)
        return false;
    locked([&] {
        // A new move while one is in progress replaces the target and restarts the move time.
        zoom_target_ = position;
        zoom_ = Zoom::moving;
        zoom_next_ = Clock::now() + scaled(kZoomMoveMs);
        wake_at(zoom_next_);
        report_zoom(0x08);
    });
    return true;
}

void BrushMotorNode::tick(Clock::time_point now)
{
    // A tick can come before the due time. While a move or settle is pending, the node asks again
    // for zoom_next_.
    if (zoom_ == Zoom::idle || now < zoom_next_) {
        if (zoom_ != Zoom::idle)
            wake_at(zoom_next_);
        return;
    }
    // At the end of the move the code and the World take the target, then settling begins; after
    // settling the node reports 0x00 and is idle.
    if (zoom_ == Zoom::moving) {
        set_value<std::uint8_t>(0x2012, 0, zoom_code(zoom_target_));
        world_.update([&](WorldState &s) { s.zoom_position = zoom_target_; });
        zoom_ = Zoom::settling;
        zoom_next_ = now + scaled(kZoomSettleMs);
        wake_at(zoom_next_);
        report_zoom(0x20);
    } else {
        zoom_ = Zoom::idle;
        report_zoom(0x00);
    }
}

// ---- dual motor drivers -------------------------------------------------------------

MotorDriverNode::MotorDriverNode(CanBus &bus, World &world, std::uint8_t id, Mechanism mechanism)
    : CanopenNode(bus, id, identity(product_id::kGeneric, "Dual motor driver")), world_(world), mechanism_(mechanism)
{
    add_object(0x2000, 0, Access::read_write, 1, 0);
    add_object(0x2002, 0, Access::read_write, 1, 0);
    // The default 64.0 lies inside the 10-10000 range that before_write allows.
    add_object(0x2004, 0, Access::read_write, 4, float_bits(64.0f));
    add_object(0x2020, 0, Access::read_write, 1, 0);
    add_object(0x2021, 0, Access::read_only, 1, 0);
    add_object(0x2028, 0, Access::read_write, 2, 0);
    add_object(0x2034, 0, Access::read_write, 2, 0);
    add_object(0x2036, 0, Access::read_only, 2, kMaxCurrent);
    // The two-position mechanism starts at end position 1.
    add_object(0x2047, 0, Access::read_only, 1, 1);
    add_object(0x2044, 8, Access::read_write, 1, 0);
    if (mechanism == Mechanism::nd_wheel) {
        // The ND wheel starts at the World's position, narrowed to the 16-bit object.
        const auto level = static_cast<std::uint16_t>(world.snapshot().nd_position);
        set_value<std::uint16_t>(0x2028, 0, level);
    }
}

MotorDriverNode::~MotorDriverNode()
{
    stop();
}

void MotorDriverNode::fail_home(bool fail)
{
    locked([&] { fail_home_ = fail; });
}

std::uint32_t MotorDriverNode::before_write(std::uint16_t index, std::uint8_t, const std::vector<std::uint8_t> &data)
{
    switch (index) {
    case 0x2002:
        return range_check(decode<std::uint8_t>(data), 0, 4);
    case 0x2004:
        return range_check(std::bit_cast<float>(decode<std::uint32_t>(data)), 10.0, 10000.0);
    case 0x2034:
        // std::abs works on the promoted int, so -32768 gives 32768 and is refused as too high
        // instead of overflowing.
        return range_check(std::abs(decode<std::int16_t>(data)), 0, kMaxCurrent);
    case 0x2028:
    case 0x2020:
        // The wheel takes no new order while it searches its home.
        return motion_ == Motion::home_search ? sdo_abort::kDeviceState : 0;
    default:
        return 0;
    }
}

// Any motion in progress is replaced: its end time and status are overwritten and reported at
// once.
void MotorDriverNode::begin(Motion motion, std::uint32_t nominal_ms, std::uint8_t status)
{
    motion_ = motion;
    motion_ends_ = Clock::now() + scaled(nominal_ms);
    wake_at(motion_ends_);
    set_value<std::uint8_t>(0x2021, 0, status);
    report();
}

void MotorDriverNode::report()
{
    // Byte 0 carries the motor status and byte 2 the end position.
    send_pdo(2, {value<std::uint8_t>(0x2021, 0), 0, value<std::uint8_t>(0x2047, 0), 0, 0, 0, 0, 0});
}

// The diffuser-only mechanism, and writes other than those tested here, start no motion.
void MotorDriverNode::after_write(std::uint16_t index, std::uint8_t)
{
    if (mechanism_ == Mechanism::nd_wheel && index == 0x2028) {
        const auto target = value<std::uint16_t>(0x2028, 0);
        const std::int32_t from = world_.snapshot().nd_position;
        // A turn over the whole range takes a second; a short one still takes
        // a moment.
        const auto distance = static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(target) - from));
        // For example, a full 65535 turn takes 100 + 900 = 1000 ms, a half turn of 32768 takes 100
        // + 450 = 550 ms, and a zero turn takes 100 ms.
        begin(Motion::wheel_move, 100 + distance * 900 / 65535, 0x02);
    } else if (mechanism_ == Mechanism::nd_wheel && index == 0x2020 && value<std::uint8_t>(0x2020, 0) == 3) {
        // Only the value 3 in 0x2020 starts a home search, with the moving and home-search bits
        // set (0x0A).
        begin(Motion::home_search, kHomeSearchMs, 0x08 | 0x02);
    } else if ((mechanism_ == Mechanism::ring_spot || mechanism_ == Mechanism::aux_motor) && index == 0x2034) {
        const auto current = value<std::int16_t>(0x2034, 0);
        // Zero current drives nowhere and is ignored.
        if (current == 0)
            return;
        // Positive current drives to end position 1, negative to 2.
        target_position_ = current > 0 ? 1 : 2;
        // Already at the requested end: there is no motion and no report.
        if (target_position_ == value<std::uint8_t>(0x2047, 0))
            return;
        begin(Motion::two_position, kTwoPositionMoveMs, 0x02);
    }
}

void MotorDriverNode::tick(Clock::time_point now)
{
    if (motion_ == Motion::none)
        return;
    // A tick before the end time only asks to be woken again.
    if (now < motion_ends_) {
        wake_at(motion_ends_);
        return;
    }
    switch (motion_) {
    case Motion::wheel_move: {
        // The World takes the target level, and the wheel's transmission is recomputed from it
        // with the World's density range.
        const std::int32_t level = value<std::uint16_t>(0x2028, 0);
        world_.update([&](WorldState &s) {
            s.nd_position = level;
            s.nd_transmission = nd_transmission_at(level, s.nd_density_range);
        });
        motion_ = Motion::none;
        set_value<std::uint8_t>(0x2021, 0, 0);
        report();
        break;
    }
    case Motion::home_search:
        // The failure is one-shot: the flag clears, the motion ends with home status 0x10, and the
        // wheel does not move.
        if (fail_home_) {
            fail_home_ = false;
            motion_ = Motion::none;
            set_value<std::uint8_t>(0x2021, 0, 0x10);
            report();
        } else {
            // A successful search goes on to a second timed motion instead of finishing here.
            begin(Motion::move_to_start, kMoveToStartMs, 0x02);
        }
        break;
    case Motion::move_to_start:
        motion_ = Motion::none;
        // After homing, the target, the World position and the transmission all go to 0, the home
        // end.
        set_value<std::uint16_t>(0x2028, 0, 0);
        world_.update([](WorldState &s) {
            s.nd_position = 0;
            s.nd_transmission = nd_transmission_at(0, s.nd_density_range);
        });
        set_value<std::uint8_t>(0x2021, 0, 0);
        report();
        break;
    case Motion::two_position:
        motion_ = Motion::none;
        // The position changes only now, when the move ends, so reports during the move still show
        // the old end.
        set_value<std::uint8_t>(0x2047, 0, target_position_);
        set_value<std::uint8_t>(0x2021, 0, 0);
        report();
        break;
    case Motion::none:
        break;
    }
}

}  // namespace vx::sim
