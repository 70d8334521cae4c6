// The PMAC family's variable maps (internal): which board variable each small
// id of a family names, with its value type, by firmware revision.
//
// The general and interrupt maps are the board programs' fixed layout. The
// others are this library's own layout of the board programs' variables:
//   action       0 P980 stop reason (11: stopped at a limit), 1 P981 busy
//                (bit 0x800: limit latch), 2 P982 last action, 3 P983 action
//                number, 4 P984 action flag, 5 P985 request, 6 P986 toggle
//                (0: the programs take no actions)
//   config       0 P970 configuration major, 1 P971 minor, 2 M970 name
//                (text), 15 M1015 control word (firmware 2 and later)
//   motor m      P(1000 + 100 m + id): 25 flags (bit 0x400 homed, 0x20000
//                limit latch), 50 target counts (double), 51 velocity counts/s
//                (double), 52 acceleration counts/s^2 (double), 53 move mode,
//                58 error, 59 status, 62 coordinate system, 63 go flag,
//                64 home request, 67 position counts (double; -2147483648 none)
//   motor config m  I(100 m + id): 22 jog speed, 19 acceleration
//   joystick     0 M1020 motors driven by the joystick (bit m - 1), 1 M1021
//                joystick speed
#ifndef VEXA_MOTION_PMAC_VARS_HPP
#define VEXA_MOTION_PMAC_VARS_HPP

#include <cstdint>

namespace vx::motion::pmac {

enum class Family { General, Interrupt, Action, Config, Motor, MotorConfig, Joy };
enum class Type { Long, Double, Text };

struct Var {
    char letter = 'P';
    std::uint32_t number = 0;
    Type type = Type::Long;
};

// 0, ERR_MC_VAR_NOT_DEFINED (no such id, or a motor number outside 1 to 32) or
// ERR_MC_WRONG_VERSION (the revision lacks it).
int lookup(Family family, int id, int motor, int fw_major, int fw_minor, Var &out) noexcept;

}  // namespace vx::motion::pmac

#endif
