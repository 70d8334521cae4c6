// The position-instrument dispatcher: initialisation, reading and the reading in
// a unit, over the drivers of every device type.
//
// Decisions worth knowing:
// - Counter arithmetic is done in 64 bits or in unsigned 32-bit modular form,
//   never in a signed 32-bit sum that could overflow.
// - The types that divide by the resolution divisor refuse a zero or non-finite
//   divisor at initialisation, so no reading is ever divided by it.
// - A driver value that is not finite or lies at or beyond FLT_MAX (how some
//   drivers say "no reading") fails the read instead of becoming a position.
// - A failed read leaves the record as it was.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/print.h"
#include "motion/backend.hpp"
#include "position/drivers.hpp"
#include "position/position.h"

namespace {

using vx::position::Reading;

// What a device type needs and how it reports, with its messages (the text
// before the code's name, or before the device status).
struct TypeInfo {
    // Open is called only when the record's handle is -1, so a second initialisation reuses an
    // open device.
    bool has_open;
    bool has_init;
    // When set, the status filled by init must be 0 or initialisation fails with
    // ERR_POS_INSTR_READ.
    bool init_status;        // init reports a device status
    // When set, initialise takes one reading and stores it as zeroOffset, so the position starts
    // at 0.
    bool absolute;           // zeroed at initialisation
    // When set, initialise refuses a zero or non-finite resolution before touching the device.
    bool uses_divisor;       // divides by the resolution divisor
    const char *open_failed;
    const char *init_failed;
    const char *init_status_message;
    const char *read_failed;
};

// Indexed by devType. Entries 0 and 5 are all false and null, and has_driver keeps both away from
// the driver calls. A null message means nothing is printed for that failure.
constexpr TypeInfo kTypes[PI_TYPE_COUNT] = {
    {},  // 0 None
    {false, true, true, false, true, nullptr,
     "pi_dmiCtrl::initOrbis - Error calling pi_orbis_init: ",
     "pi_dmiCtrl::initOrbis - pi_orbis_init status: ",
     "pi_dmiCtrl::readPosOrbis - Error calling pi_orbis_pos: "},
    {true, true, true, false, true, "pi_dmiCtrl::initKmi - Error calling pi_kmi_open: ",
     "pi_dmiCtrl::initKmi - Error calling pi_kmi_init: ",
     "pi_dmiCtrl::initKmi - pi_kmi_init status: ",
     "pi_dmiCtrl::readPosKmi - Error calling pi_kmi_pos: "},
    {true, true, true, true, false, "pi_dmiCtrl::initHeid - Error calling pi_heid_open: ",
     "pi_dmiCtrl::initHeid - Error calling pi_heid_init: ",
     "pi_dmiCtrl::initHeid - pi_heid_init status: ",
     "pi_dmiCtrl::readPosHeid - Error calling pi_heid_pos: "},
    {true, true, false, false, true, "pi_dmiCtrl::initLcdmi - Error calling pi_lcdmi_open: ",
     "pi_dmiCtrl::initLcdmi - Error calling pi_lcdmi_init: ", nullptr,
     "pi_dmiCtrl::readPosLcdmi - Error calling pi_lcdmi_read_pos: "},
    {},  // 5 MicroLYNX: no driver
    {false, false, false, true, false, nullptr, nullptr, nullptr,
     "pi_dmiCtrl::readPosZEncoder - Error calling mc_get_ipos: "},
    {true, false, false, true, false, "pi_dmiCtrl::initUsded2 - Error calling pi_usded2_open: ",
     nullptr, nullptr, "pi_dmiCtrl::readPosUsded2 - Error calling pi_usded2_pos: "},
    {true, true, false, false, true, "pi_dmiCtrl::initKmi501 - Error calling pi_kmi501_open: ",
     "pi_dmiCtrl::initKmi501 - Error calling pi_kmi501_init: ", nullptr,
     "pi_dmiCtrl::readPosKmi501 - Error calling pi_kmi501_read_pos: "},
    {true, true, false, true, false,
     "pi_dmiCtrl::initMetronics - Error calling pi_metronics_open: ",
     "pi_dmiCtrl::initMetronics - Error calling pi_metronics_init: ", nullptr,
     "pi_dmiCtrl::readPosMetronics - Error calling pi_metronics_pos: "},
    {true, true, false, false, true,
     "pi_dmiCtrl::initQmxKmi501 - Error calling pi_qmx_kmi501_open: ",
     "pi_dmiCtrl::initQmxKmi501 - Error calling pi_qmx_kmi501_init: ", nullptr,
     "pi_dmiCtrl::readPosQmxKmi501 - Error calling pi_qmx_kmi501_read_pos: "},
    {true, true, false, false, true,
     "pi_dmiCtrl::initRenishawStepnet - Error calling pi_renishaw_stepnet_open: ",
     "pi_dmiCtrl::initRenishawStepnet - Error calling pi_renishaw_stepnet_init: ", nullptr,
     "pi_dmiCtrl::readRenishawStepnet - Error calling pi_renishaw_stepnet_read_pos: "},
    {true, true, false, false, true, "pi_dmiCtrl::initStepnet - Error calling pi_stepnet_open: ",
     "pi_dmiCtrl::initStepnet - Error calling pi_stepnet_init: ", nullptr,
     "pi_dmiCtrl::readStepnet - Error calling pi_stepnet_read_pos: "},
};

// True for types 1 to 4 and 6 to 12.
bool has_driver(int32_t type)
{
    return type > PI_TYPE_NONE && type < PI_TYPE_COUNT && type != PI_TYPE_MICROLYNX;
}

// Prints the message followed by the code's name, but only when the message is non-null. It
// returns the code, so callers can write return say(...).
int say(const char *message, int code)
{
    if (message != nullptr)
        u_print_hook()("%s%s\n", message, err_name(code));
    return code;
}

// Types 8 to 12, the serial gauges, which pi_dmiCtrl_close closes through gauge_close.
bool is_gauge(int32_t type)
{
    return type >= PI_TYPE_KMI501 && type <= PI_TYPE_STEPNET;
}

// Reached only for types with has_open. Types 8 to 12 fall to the gauge driver.
int driver_open(pi_dmi &dmi)
{
    switch (dmi.devType) {
    case PI_TYPE_KMI:
        return vx::position::kmi_open(dmi);
    case PI_TYPE_HEID:
        return vx::position::heid_open(dmi);
    case PI_TYPE_LCDMI:
        return vx::position::lcdmi_open(dmi);
    case PI_TYPE_USDED2:
        return vx::position::usded2_open(dmi);
    default:
        return vx::position::gauge_open(dmi);
    }
}

int driver_init(pi_dmi &dmi, int32_t argument, int32_t &status)
{
    // Zeroed first so that the types whose init reports no status leave 0 and pass the init_status
    // check. The argument reaches only the gauge driver.
    status = 0;
    switch (dmi.devType) {
    case PI_TYPE_ORBIS:
        return vx::position::orbis_init(dmi, status);
    case PI_TYPE_KMI:
        return vx::position::kmi_init(dmi, status);
    case PI_TYPE_HEID:
        return vx::position::heid_init(dmi, status);
    case PI_TYPE_LCDMI:
        return vx::position::lcdmi_init(dmi);
    default:
        return vx::position::gauge_init(dmi, argument);
    }
}

int driver_read(pi_dmi &dmi, Reading &r)
{
    switch (dmi.devType) {
    case PI_TYPE_ORBIS:
        return vx::position::orbis_pos(dmi, r);
    case PI_TYPE_KMI:
        return vx::position::kmi_pos(dmi, r);
    case PI_TYPE_HEID:
        return vx::position::heid_pos(dmi, r);
    case PI_TYPE_LCDMI:
        return vx::position::lcdmi_read(dmi, r);
    case PI_TYPE_USDED2:
        return vx::position::usded2_pos(dmi, r);
    default:
        return vx::position::gauge_read(dmi, r);
    }
}

// The Z encoder: the motion controller's Z axis.
int init_z_encoder(pi_dmi &dmi)
{
    mc_info *mc = dmi.mc;
    // A controller counts as absent if the pointer is null, comm is -1 or its type is none.
    if (mc == nullptr || mc->comm == -1 || mc->mc_type == MC_TYPE_NONE) {
        u_print_hook()("pi_dmiCtrl::initZEncoder - No active motion controller\n");
        return ERR_MC_NOT_AVAIL;
    }
    const uint16_t z = mc->z_axis;
    if (z >= MC_MAX_AXES) {
        u_print_hook()("pi_dmiCtrl::initZEncoder - No Z axis\n");
        return ERR_MC_NO_ACTIVE_ZENCODER;
    }
    // Homing is done only for the special home type. A homing failure is reported as
    // ERR_POS_INSTR_INIT, not as the controller's own code.
    if (mc->axis[z].home_type == MC_HOME_TYPE_SPECIAL) {
        const int rc = vx::motion::ops(mc).find_home(mc, z);
        if (rc != 0) {
            u_print_hook()("pi_dmiCtrl::initZEncoder - Error calling mc_find_home: %s\n", err_name(rc));
            return ERR_POS_INSTR_INIT;
        }
    }
    return 0;
}

int read_z_encoder(pi_dmi &dmi, double &mm)
{
    mc_info *mc = dmi.mc;
    if (mc == nullptr || mc->z_axis >= MC_MAX_AXES)
        return ERR_MC_NOT_AVAIL;
    // Preset to MC_POS_UNKNOWN. If the controller leaves it that way, or the conversion gives
    // FLT_MAX, the read fails. The inches are then scaled by 25.4 to millimetres.
    int32_t counts = MC_POS_UNKNOWN;
    const int rc = vx::motion::ops(mc).get_ipos(mc, mc->z_axis, &counts);
    if (rc != 0)
        return rc;
    const float inches = counts == MC_POS_UNKNOWN ? FLT_MAX : mc_counts_to_units(mc, mc->z_axis, counts);
    if (inches == FLT_MAX)
        return ERR_POS_INSTR_READ;
    mm = static_cast<double>(inches) * 25.4;
    return 0;
}

bool usable_value(double v)
{
    // Rejects NaN, infinities and any magnitude of FLT_MAX or more.
    return std::isfinite(v) && std::fabs(v) < static_cast<double>(FLT_MAX);
}

// One reading into a new running position (before the zero offset); the record
// is changed only on success.
int take_reading(pi_dmi &dmi, double &position, int32_t &last)
{
    // Precondition: devType has a driver. Both callers check it before calling, so the table index
    // stays in range.
    const TypeInfo &t = kTypes[dmi.devType];
    Reading r;
    int rc = 0;
    if (dmi.devType == PI_TYPE_ZENCODER)
        rc = read_z_encoder(dmi, r.mm);
    else
        rc = driver_read(dmi, r);
    if (rc != 0)
        return say(t.read_failed, rc);
    // Both outputs start from the record. A path that returns early with 0 therefore hands back
    // the stored values unchanged.
    position = dmi.position;
    last = dmi.lastCount;
    // Direction 24 reverses the sign of the count steps of types 1 and 2 and of the millimetres of
    // types 4, 8 and 10.
    const bool reverse = dmi.direction == 24;
    switch (dmi.devType) {
    case PI_TYPE_ORBIS: {
        // A lost signal (status 1) only clears signalValid; the reading still goes on.
        if (r.status == 1)
            dmi.signalValid = 0;
        const int32_t d = r.count;
        const int32_t c = dmi.lastCount;
        // No movement: the record's values come back as they are, and no zero offset is
        // subtracted.
        if (d == c)
            return 0;
        // The doubled difference is taken in 64 bits. It exceeds 2^31-1 once the counts are 2^30
        // or more apart; for example d = 2^30 and c = 0 give 2^31. From then on, status 2 no
        // longer fails the read.
        if (std::llabs(2 * int64_t{d} - 2 * int64_t{c}) > 2147483647)
            dmi.wrapCheck = 0;
        if (dmi.wrapCheck != 0 && r.status == 2) {
            u_print_hook()("pi_dmiCtrl::readPosOrbis - Error reading the position instrument\n");
            return ERR_POS_INSTR_READ;
        }
        // The board counts in 31 bits: a step beyond a quarter turn of the
        // 32-bit difference is the counter passing its end.
        uint32_t e = static_cast<uint32_t>(d) - static_cast<uint32_t>(c);
        const auto se = static_cast<int32_t>(e);
        // The 32-bit modular difference is folded into the 31-bit counter's range. Example: c =
        // 0x7FFFFFF0 and d = 0x10 give e = 0x80000020, which is below -2^30 as signed, so
        // subtracting 0x80000000 leaves a forward step of 32.
        if (se > (1 << 30) || se < -(1 << 30))
            e -= 0x80000000u;
        const auto step = static_cast<double>(static_cast<int32_t>(e));
        last = d;
        position += reverse ? -step : step;
        break;
    }
    case PI_TYPE_KMI: {
        const int64_t b = r.count;
        const int64_t c = dmi.lastCount;
        int64_t diff = 0;
        // Status 0 is a plain 64-bit difference.
        if (r.status == 0) {
            diff = b - c;
        } else if (r.status == 6) {
            // Status 6 means the counter overflowed. Example: c = 2147483000 and b = 100 give 647
            // + 100 = 747. For c = -2147483000 and b = -100, the step is -100 - 648 = -748.
            diff = c <= 0 ? b - (c + 2147483648LL) : (2147483647LL - c) + b;
        } else {
            u_print_hook()("pi_dmiCtrl::readPosKmi - pi_kmi_pos status: %d\n", r.status);
            return ERR_POS_INSTR_READ;
        }
        last = r.count;
        position += reverse ? -static_cast<double>(diff) : static_cast<double>(diff);
        break;
    }
    // This type reports millimetres, which replace the running position rather than add to it.
    case PI_TYPE_HEID:
        if (r.status != 0) {
            u_print_hook()("pi_dmiCtrl::readPosHeid - pi_heid_pos status: %d\n", r.status);
            return ERR_POS_INSTR_READ;
        }
        position = r.mm;
        break;
    case PI_TYPE_LCDMI:
    case PI_TYPE_KMI501:
    case PI_TYPE_QMXKMI501:
        position = reverse ? -r.mm : r.mm;
        break;
    // Types 6, 7, 9, 11 and 12 take the driver's millimetres as they are, ignoring direction.
    default:
        position = r.mm;
        break;
    }
    // The check is made before the offset is subtracted. On failure, neither caller stores the
    // position or the count.
    if (!usable_value(position))
        return say(t.read_failed, ERR_POS_INSTR_READ);
    position -= dmi.zeroOffset;
    return 0;
}

int initialise(pi_dmi &dmi, int32_t argument)
{
    const int32_t type = dmi.devType;
    if (!has_driver(type))
        return ERR_NO_ACTIVE_DMI_FOR_INSTR;
    const TypeInfo &t = kTypes[type];
    // Checked before any open, so a bad divisor never touches the device.
    if (t.uses_divisor && (dmi.resolution == 0.0 || !std::isfinite(dmi.resolution)))
        return ERR_POS_INSTR_INIT;
    int rc = 0;
    if (type == PI_TYPE_ZENCODER) {
        rc = init_z_encoder(dmi);
    } else {
        if (t.has_open && dmi.handle == -1) {
            rc = driver_open(dmi);
            if (rc != 0) {
                say(t.open_failed, rc);
                // Any USDED2 open failure is reported as ERR_CANT_ACCESS_USDED2, whatever the
                // driver returned.
                return type == PI_TYPE_USDED2 ? ERR_CANT_ACCESS_USDED2 : rc;
            }
        }
        int32_t status = 0;
        if (t.has_init) {
            rc = driver_init(dmi, argument, status);
            if (rc != 0)
                return say(t.init_failed, rc);
        }
        if (t.init_status && status != 0) {
            u_print_hook()("%s%d\n", t.init_status_message, status);
            return ERR_POS_INSTR_READ;
        }
    }
    // At this point rc can be nonzero only from the Z-encoder path.
    if (rc != 0)
        return rc;
    // Reset before the zeroing reading, so that take_reading starts from position 0 with offset 0.
    dmi.lastCount = 0;
    dmi.position = 0;
    dmi.zeroOffset = 0;
    dmi.wrapCheck = 1;
    dmi.signalValid = 1;
    // Example: a type-3 first reading of 12.5 mm becomes zeroOffset 12.5, so a later reading of
    // 13.0 gives 0.5.
    if (t.absolute) {
        double position = 0;
        int32_t last = 0;
        if ((rc = take_reading(dmi, position, last)) != 0)
            return rc;
        dmi.zeroOffset = position;
        dmi.position = 0;
        dmi.lastCount = last;
    }
    // Set only after success. pi_dmiCtrl_readPosUnits uses it to decide between initialising and
    // reading.
    dmi.initialised = 1;
    return 0;
}

// The running position in unit, or HUGE_VAL for a combination without meaning.
double in_unit(const pi_dmi &dmi, int32_t unit)
{
    const double p = dmi.position;
    double v = HUGE_VAL;
    // For types 1 and 2 the position is in counts. It converts only for direction 24 or 25 and for
    // a length or wavelength unit (11 to 26, except 23). The wavelength factor of the direction is
    // divided by the resolution times 254 (type 1) or 256 (type 2).
    if (dmi.devType == PI_TYPE_ORBIS || dmi.devType == PI_TYPE_KMI) {
        if ((dmi.direction == 24 || dmi.direction == 25) && unit >= 11 && unit <= 26 && unit != 23) {
            const double per = dmi.devType == PI_TYPE_ORBIS ? 254.0 : 256.0;
            v = pi_unit_factor(dmi.direction) / (dmi.resolution * per) * p * pi_unit_factor(unit);
        }
    } else if (unit >= 11 && unit <= 22) {
        // The other types hold millimetres, scaled by the ratio of units per metre. Example: 25.4
        // mm in inches is 25.4 × factor(inch) / factor(millimetre), about 1.
        v = unit == PI_UNIT_MILLIMETER ? p : pi_unit_factor(unit) / pi_unit_factor(PI_UNIT_MILLIMETER) * p;
    }
    // Any non-finite product is reported as HUGE_VAL, like a combination with no meaning.
    return std::isfinite(v) ? v : HUGE_VAL;
}

}  // namespace

extern "C" {

void pi_dmi_init(pi_dmi *dmi)
{
    if (dmi == nullptr)
        return;
    // Zeroes every field, then sets handle to -1 (not open) and direction 25 (no sign reversal).
    std::memset(dmi, 0, sizeof *dmi);
    dmi->handle = -1;
    dmi->direction = 25;
}

int pi_dmiCtrl_initDmi(pi_dmi *dmi, int32_t argument)
{
    const int rc = dmi != nullptr ? initialise(*dmi, argument) : ERR_NO_ACTIVE_DMI_FOR_INSTR;
    if (rc != 0)
        u_print_hook()("pi_dmiCtrl_initDmi: %s\n", err_name(rc));
    return rc;
}

int pi_dmiCtrl_readPos(pi_dmi *dmi)
{
    // Does not check initialised; it reads from whatever running state the record holds.
    int rc = dmi != nullptr && has_driver(dmi->devType) ? 0 : ERR_NO_ACTIVE_DMI_FOR_INSTR;
    if (rc == 0) {
        double position = 0;
        int32_t last = 0;
        rc = take_reading(*dmi, position, last);
        if (rc == 0) {
            // Stored only on success, so a failed read leaves the position and count as they were.
            dmi->position = position;
            dmi->lastCount = last;
        }
    }
    if (rc != 0)
        u_print_hook()("pi_dmiCtrl_readPos: %s\n", err_name(rc));
    return rc;
}

int pi_dmiCtrl_readPosUnits(pi_dmi *dmi, int32_t unit, double *position)
{
    // Preset so that the caller sees HUGE_VAL on every failure path.
    if (position != nullptr)
        *position = HUGE_VAL;
    int rc = 0;
    // Only a null record or type 0 is refused here. Other driverless types fail inside
    // initialisation.
    if (dmi == nullptr || dmi->devType == PI_TYPE_NONE)
        rc = ERR_NO_ACTIVE_DMI_FOR_INSTR;
    else if (position == nullptr)
        rc = ERR_BAD_PARAM;
    if (rc != 0) {
        u_print_hook()("pi_dmiCtrl_readPos: %s\n", err_name(rc));
        return rc;
    }
    // The first call initialises and does not read again, so it gives the position just after
    // initialisation, which is 0.
    rc = dmi->initialised != 0 ? pi_dmiCtrl_readPos(dmi) : pi_dmiCtrl_initDmi(dmi, 0);
    if (rc != 0)
        return rc;
    *position = in_unit(*dmi, unit);
    return 0;
}

int pi_dmiCtrl_close(pi_dmi *dmi)
{
    if (dmi == nullptr)
        return ERR_NO_ACTIVE_DMI_FOR_INSTR;
    int rc = 0;
    // The device is closed only while a handle is held. A gauge's close code is returned; the
    // module types give no code.
    if (dmi->handle != -1) {
        if (is_gauge(dmi->devType))
            rc = vx::position::gauge_close(*dmi);
        else
            vx::position::module_close(*dmi);
    }
    // Cleared regardless, so the next initialisation reopens the device.
    dmi->handle = -1;
    dmi->initialised = 0;
    return rc;
}

}  // extern "C"
