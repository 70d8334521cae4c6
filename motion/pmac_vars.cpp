// The PMAC family's variable maps.
#include "motion/pmac_vars.hpp"

#include <array>
#include <cstddef>

#include "core/errors.h"

namespace vx::motion::pmac {
namespace {

// One slot of a fixed map: the variable's letter and number. The type comes from the Var default
// (Long) unless lookup sets it.
struct Entry {
    char letter;
    std::uint16_t number;
};

// Indexed by general id 0 to 63. lookup copies only letter and number, so every general variable
// is read as Long.
constexpr std::array<Entry, 64> kGeneral = {{
    {'P', 938}, {'P', 27},  {'P', 12},  {'P', 38},  {'P', 39},  {'P', 965}, {'P', 966}, {'Q', 107},
    {'P', 89},  {'P', 88},  {'P', 87},  {'P', 86},  {'P', 85},  {'P', 77},  {'P', 80},  {'P', 79},
    {'P', 78},  {'P', 67},  {'P', 56},  {'P', 21},  {'P', 22},  {'P', 23},  {'P', 24},  {'P', 25},
    {'P', 26},  {'P', 28},  {'P', 29},  {'P', 912}, {'P', 913}, {'P', 914}, {'P', 915}, {'P', 946},
    {'P', 947}, {'P', 1},   {'P', 2},   {'P', 90},  {'P', 91},  {'P', 92},  {'I', 51},  {'P', 958},
    {'P', 962}, {'P', 963}, {'P', 964}, {'M', 999}, {'M', 1010}, {'M', 1011}, {'M', 1012}, {'M', 1013},
    {'I', 64},  {'I', 900}, {'I', 901}, {'I', 902}, {'I', 903}, {'I', 907}, {'I', 905}, {'I', 909},
    {'P', 73},  {'P', 74},  {'P', 87},  {'P', 93},  {'P', 86},  {'M', 1009}, {'M', 986}, {'M', 987},
}};

constexpr std::array<Entry, 10> kInterrupt = {{
    {'M', 112}, {'M', 111}, {'P', 995}, {'P', 996}, {'P', 997}, {'P', 987}, {'P', 975}, {'P', 976},
    {'M', 113}, {'M', 1002},
}};

// Ids 8 and 9 exist only from firmware major 2. Id 8's number depends on the revision: firmware
// 3.x gives M813, 2.4 gives M513, and 2.1 falls through to M113. Because major below 2 is refused
// first, the 113 case only arises for major 2 with minor below 4.
int interrupt(int id, int major, int minor, Var &out)
{
    if (id < 0 || static_cast<std::size_t>(id) >= kInterrupt.size())
        return ERR_MC_VAR_NOT_DEFINED;
    if (id >= 8 && major < 2)
        return ERR_MC_WRONG_VERSION;
    const Entry e = kInterrupt[static_cast<std::size_t>(id)];
    out = {e.letter, e.number, Type::Long};
    if (id == 8)
        out.number = major >= 3 ? 813 : minor >= 4 ? 513 : 113;
    return 0;
}

// The motor's block of P variables starts at 1000 + 100 m. For example, m = 3 with id 50 gives
// P1350 (Double), and m = 32 with id 64 gives P4264 (Long). The type is chosen per id, and unknown
// ids are refused before letter and number are set.
int motor(int id, int m, Var &out)
{
    if (m < 1 || m > 32)
        return ERR_MC_VAR_NOT_DEFINED;
    switch (id) {
    case 50:
    case 51:
    case 52:
    case 67:
        out.type = Type::Double;
        break;
    case 25:
    case 53:
    case 58:
    case 59:
    case 62:
    case 63:
    case 64:
        out.type = Type::Long;
        break;
    default:
        return ERR_MC_VAR_NOT_DEFINED;
    }
    out.letter = 'P';
    out.number = static_cast<std::uint32_t>(1000 + 100 * m + id);
    return 0;
}

}  // namespace

// out is reset first, so a refused id leaves the default Var (P0, Long). Action ids 0 to 6 map to
// P980 to P986, and config ids 0 and 1 to P970 and P971, all Long.
int lookup(Family family, int id, int m, int major, int minor, Var &out) noexcept
{
    out = Var{};
    switch (family) {
    case Family::General:
        if (id < 0 || static_cast<std::size_t>(id) >= kGeneral.size())
            return ERR_MC_VAR_NOT_DEFINED;
        out.letter = kGeneral[static_cast<std::size_t>(id)].letter;
        out.number = kGeneral[static_cast<std::size_t>(id)].number;
        return 0;
    case Family::Interrupt:
        return interrupt(id, major, minor, out);
    case Family::Action:
        if (id < 0 || id > 6)
            return ERR_MC_VAR_NOT_DEFINED;
        out.number = static_cast<std::uint32_t>(980 + id);
        return 0;
    case Family::Config:
        if (id == 0 || id == 1) {
            out.number = static_cast<std::uint32_t>(970 + id);
            return 0;
        }
        if (id == 2) {
            out = {'M', 970, Type::Text};
            return 0;
        }
        if (id == 15) {
            out = {'M', 1015, Type::Long};
            // out is filled before the revision check, so on firmware below 2 the caller still
            // gets M1015 along with ERR_MC_WRONG_VERSION.
            return major >= 2 ? 0 : ERR_MC_WRONG_VERSION;
        }
        return ERR_MC_VAR_NOT_DEFINED;
    case Family::Motor:
        return motor(id, m, out);
    case Family::MotorConfig:
        if ((id != 19 && id != 22) || m < 1 || m > 32)
            return ERR_MC_VAR_NOT_DEFINED;
        // For example, m = 2 with id 22 gives I222 (Long).
        out = {'I', static_cast<std::uint32_t>(100 * m + id), Type::Long};
        return 0;
    case Family::Joy:
        if (id != 0 && id != 1)
            return ERR_MC_VAR_NOT_DEFINED;
        out = {'M', static_cast<std::uint32_t>(1020 + id), Type::Long};
        return 0;
    }
    return ERR_MC_VAR_NOT_DEFINED;
}

}  // namespace vx::motion::pmac
