// The PMAC family's variable accessors and the action hand-shake.
//
// Decisions worth knowing:
// - The hand-shake's first look at the toggle comes 10 ms after the request:
//   the board's programs take an action within a few milliseconds, and a stop
//   must not sit out a whole 250 ms period. Later looks follow every 250 ms.
//   Every wait looks at least once, however short its time-out.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/print.h"
#include "motion/axis_model.hpp"
#include "motion/backend_pmac.h"
#include "motion/pmac_backend.hpp"
#include "motion/pmac_library.hpp"
#include "platform/clock.hpp"
#include "platform/time_scale.hpp"

namespace {

namespace pmac = vx::motion::pmac;
using pmac::Family;
using pmac::Type;

constexpr std::uint32_t kFirstLookMs = 10;
constexpr std::uint32_t kPollMs = 250;

int checked(const mc_info *mc)
{
    if (mc == nullptr || mc->comm == -1)
        return ERR_MC_NOT_AVAIL;
    return mc->mc_type == MC_TYPE_PMAC ? 0 : ERR_MC_WRONG_MC;
}

int motor_of(const mc_info *mc, std::uint16_t axis)
{
    return axis < MC_MAX_AXES ? mc->axis[axis].node_id : 0;
}

int variable(const mc_info *mc, Family family, int id, std::uint16_t axis, Type want, pmac::Var &var)
{
    int rc = checked(mc);
    if (rc == 0)
        rc = pmac::lookup(family, id, motor_of(mc, axis), mc->fw_major, mc->fw_minor, var);
    if (rc == 0 && var.type != want)
        rc = ERR_PMAC_WRONG_VAR_TYPE;
    return rc;
}

// Resolves the variable first, so a missing or wrong-type variable never reaches the board.
// note_state runs after pmac::read even when the read failed, so state bytes that the read's drain
// collected still reach mc->mc_state.
int get(mc_info *mc, Family family, int id, std::uint16_t axis, Type want, double &value)
{
    pmac::Var var;
    int rc = variable(mc, family, id, axis, want, var);
    if (rc == 0) {
        rc = pmac::read(vx::motion::pmac::board_of(mc), var, value);
        vx::motion::pmac::note_state(mc);
    }
    return rc;
}

// The value is a double for both types. For a Long variable the library rejects values outside the
// int32 range with ERR_PARAM_OUT_OF_RANGE and sends nothing. As in get, note_state runs whatever
// the write returned.
int put(mc_info *mc, Family family, int id, std::uint16_t axis, Type want, double value)
{
    pmac::Var var;
    int rc = variable(mc, family, id, axis, want, var);
    if (rc == 0) {
        rc = pmac::write(vx::motion::pmac::board_of(mc), var, value);
        vx::motion::pmac::note_state(mc);
    }
    return rc;
}

// Passes rc through unchanged and prints only on failure, so each entry point can end with return
// failed(name, rc).
int failed(const char *name, int rc)
{
    if (rc != 0)
        u_print_hook()("%s() failed - %s\n", name, err_name(rc));
    return rc;
}

// A null output pointer is reported before the board is touched. On any failure *value becomes 0
// rather than keeping its old contents. A successful read is truncated toward zero by the cast.
int get_long(mc_info *mc, Family family, int id, std::uint16_t axis, int32_t *value, const char *name)
{
    if (value == nullptr)
        return failed(name, ERR_INVALID_PARAM);
    double v = 0;
    const int rc = get(mc, family, id, axis, Type::Long, v);
    *value = rc == 0 ? static_cast<int32_t>(v) : 0;
    return failed(name, rc);
}

// Polls the variable every period until done(value) holds, at most
// max(1, timeout / 250) times, the first look after first_ms.
template <typename Done>
int poll(mc_info *mc, int id, int timeout_ms, std::uint32_t first_ms, Done done, int32_t &last)
{
    // For example, 1000 ms gives 4 looks with sleeps of 10, 250, 250 and 250 ms, about 760 ms in
    // all. A time-out of 100 ms, 0 or a negative one gives a single look after first_ms.
    const int polls = std::max(1, timeout_ms / static_cast<int>(kPollMs));
    for (int i = 0; i < polls; ++i) {
        vx::platform::sleep_ms(i == 0 ? first_ms : kPollMs);
        double v = 0;
        // A read error ends the wait at once with that error rather than a time-out. The variable
        // is always read as a Long from the action family.
        if (const int rc = get(mc, Family::Action, id, MC_MAX_AXES, Type::Long, v))
            return rc;
        // last keeps the final value seen, even when the loop runs out, for the caller's failure
        // message.
        last = static_cast<int32_t>(v);
        if (done(last))
            return 0;
        // u_idle runs after every look that did not satisfy done, including the last one before
        // the time-out.
        u_idle();
    }
    return ERR_MC_RECV_TIMEOUT;
}

}  // namespace

namespace vx::motion::pmac {

// The record holds the board number XORed with MC_PMAC_COMM_KEY, and XOR again recovers it. get
// and put reach this only after checked has screened out null records and comm -1.
std::int32_t board_of(const mc_info *mc) noexcept
{
    return static_cast<std::int32_t>(mc->comm ^ MC_PMAC_COMM_KEY);
}

// take_state clears the pending bits as it returns them, so each state byte changes mc_state once.
// Bit 2 wins over bit 1 when both arrived. With no bits, mc_state keeps its value.
void note_state(mc_info *mc) noexcept
{
    const unsigned bits = take_state(board_of(mc));
    if ((bits & 2u) != 0)
        mc->mc_state = MC_STATE_ESTOP;
    else if ((bits & 1u) != 0)
        mc->mc_state = MC_STATE_RESET;
}

// Unlike the extern "C" entry points, these helpers print nothing. On failure the output value is
// set to 0.
int general(mc_info *mc, int id, std::int32_t &value) noexcept
{
    double v = 0;
    const int rc = get(mc, Family::General, id, MC_MAX_AXES, Type::Long, v);
    value = rc == 0 ? static_cast<std::int32_t>(v) : 0;
    return rc;
}

int set_general(mc_info *mc, int id, std::int32_t value) noexcept
{
    return put(mc, Family::General, id, MC_MAX_AXES, Type::Long, value);
}

int motor_long(mc_info *mc, std::uint16_t axis, int id, std::int32_t &value) noexcept
{
    double v = 0;
    const int rc = get(mc, Family::Motor, id, axis, Type::Long, v);
    value = rc == 0 ? static_cast<std::int32_t>(v) : 0;
    return rc;
}

int motor_double(mc_info *mc, std::uint16_t axis, int id, double &value) noexcept
{
    return get(mc, Family::Motor, id, axis, Type::Double, value);
}

// is_double selects the type the lookup must match. A wrong flag gives ERR_PMAC_WRONG_VAR_TYPE;
// the value is not converted.
int set_motor(mc_info *mc, std::uint16_t axis, int id, double value, bool is_double) noexcept
{
    return put(mc, Family::Motor, id, axis, is_double ? Type::Double : Type::Long, value);
}

int action_var(mc_info *mc, int id, std::int32_t &value) noexcept
{
    double v = 0;
    const int rc = get(mc, Family::Action, id, MC_MAX_AXES, Type::Long, v);
    value = rc == 0 ? static_cast<std::int32_t>(v) : 0;
    return rc;
}

int set_action_var(mc_info *mc, int id, std::int32_t value) noexcept
{
    return put(mc, Family::Action, id, MC_MAX_AXES, Type::Long, value);
}

int set_interrupt(mc_info *mc, int id, std::int32_t value) noexcept
{
    return put(mc, Family::Interrupt, id, MC_MAX_AXES, Type::Long, value);
}

int interrupt(mc_info *mc, int id, std::int32_t &value) noexcept
{
    double v = 0;
    const int rc = get(mc, Family::Interrupt, id, MC_MAX_AXES, Type::Long, v);
    value = rc == 0 ? static_cast<std::int32_t>(v) : 0;
    return rc;
}

}  // namespace vx::motion::pmac

extern "C" {

int mc_pmac_get_action_var_long(mc_info *mc, int id, int32_t *value)
{
    return get_long(mc, Family::Action, id, MC_MAX_AXES, value, "mc_pmac_get_action_var_long");
}

int mc_pmac_get_config_var_long(mc_info *mc, int id, int32_t *value)
{
    return get_long(mc, Family::Config, id, MC_MAX_AXES, value, "mc_pmac_get_config_var_long");
}

int mc_pmac_get_config_var_string(mc_info *mc, int id, char *text, uint32_t size)
{
    const char *name = "mc_pmac_get_config_var_string";
    // size must leave room for the terminator. text is emptied next, so every later failure leaves
    // the caller an empty string.
    if (text == nullptr || size == 0)
        return failed(name, ERR_INVALID_PARAM);
    text[0] = '\0';
    pmac::Var var;
    int rc = variable(mc, Family::Config, id, MC_MAX_AXES, Type::Text, var);
    std::string answer;
    if (rc == 0) {
        const std::string command = var.letter + std::to_string(var.number);
        // respond drains the board first. A false answer becomes ERR_MC_COMM, and note_state still
        // applies whatever state bytes arrived.
        rc = pmac::respond(pmac::board_of(mc), command.c_str(), answer) ? 0 : ERR_MC_COMM;
        pmac::note_state(mc);
    }
    if (rc == 0) {
        // Trailing carriage returns, line feeds and 0x06 bytes are stripped in any mix. Characters
        // inside the answer are kept.
        while (!answer.empty() && (answer.back() == '\r' || answer.back() == '\n' || answer.back() == '\x06'))
            answer.pop_back();
        // Copies at most size - 1 characters and always terminates. With size 4 and answer "1234"
        // the caller gets "123".
        const std::size_t n = std::min<std::size_t>(answer.size(), size - 1);
        std::memcpy(text, answer.data(), n);
        text[n] = '\0';
    }
    return failed(name, rc);
}

int mc_pmac_get_general_var_long(mc_info *mc, int id, int32_t *value)
{
    return get_long(mc, Family::General, id, MC_MAX_AXES, value, "mc_pmac_get_general_var_long");
}

int mc_pmac_get_interrupt_var_long(mc_info *mc, int id, int32_t *value)
{
    return get_long(mc, Family::Interrupt, id, MC_MAX_AXES, value, "mc_pmac_get_interrupt_var_long");
}

int mc_pmac_get_motor_config_var_long(mc_info *mc, uint16_t axis, int id, int32_t *value)
{
    return get_long(mc, Family::MotorConfig, id, axis, value, "mc_pmac_get_motor_config_var_long");
}

int mc_pmac_get_motor_var_double(mc_info *mc, uint16_t axis, int id, double *value)
{
    const char *name = "mc_pmac_get_motor_var_double";
    if (value == nullptr)
        return failed(name, ERR_INVALID_PARAM);
    *value = 0;
    return failed(name, get(mc, Family::Motor, id, axis, Type::Double, *value));
}

int mc_pmac_get_motor_var_long(mc_info *mc, uint16_t axis, int id, int32_t *value)
{
    return get_long(mc, Family::Motor, id, axis, value, "mc_pmac_get_motor_var_long");
}

int mc_pmac_put_action_var_long(mc_info *mc, int id, int32_t value)
{
    return failed("mc_pmac_put_action_var_long", put(mc, Family::Action, id, MC_MAX_AXES, Type::Long, value));
}

int mc_pmac_put_general_var_long(mc_info *mc, int id, int32_t value)
{
    return failed("mc_pmac_put_general_var_long", put(mc, Family::General, id, MC_MAX_AXES, Type::Long, value));
}

int mc_pmac_put_interrupt_var_long(mc_info *mc, int id, int32_t value)
{
    return failed("mc_pmac_put_interrupt_var_long",
                  put(mc, Family::Interrupt, id, MC_MAX_AXES, Type::Long, value));
}

int mc_pmac_put_joy_var_long(mc_info *mc, int id, int32_t value)
{
    return failed("mc_pmac_put_joy_var_long", put(mc, Family::Joy, id, MC_MAX_AXES, Type::Long, value));
}

int mc_pmac_put_motor_var_double(mc_info *mc, uint16_t axis, int id, double value)
{
    return failed("mc_pmac_put_motor_var_double", put(mc, Family::Motor, id, axis, Type::Double, value));
}

int mc_pmac_put_motor_var_long(mc_info *mc, uint16_t axis, int id, int32_t value)
{
    return failed("mc_pmac_put_motor_var_long", put(mc, Family::Motor, id, axis, Type::Long, value));
}

int mc_pmac_wait_for_action(mc_info *mc, int timeout_ms)
{
    int32_t busy = 0;
    // Done when action variable 1 reads 0. busy is not reported; a time-out or read error is
    // printed with the time-out given.
    const int rc = poll(mc, 1, timeout_ms, kFirstLookMs, [](int32_t v) { return v == 0; }, busy);
    if (rc != 0)
        u_print_hook()("mc_pmac_wait_for_action() failed - %s\n\t%d msec\n", err_name(rc), timeout_ms);
    return rc;
}

// Reads action variable 6 as the toggle, then writes 1 to id 5, the flag as 0 or 1 to id 4 and the
// action to id 3, in that order. It then waits for id 6 to change from the value read before. With
// wait set, it also waits for the action to finish within the time that remains.
int mc_pmac_run_action(mc_info *mc, int action, int flag, int wait, int timeout_ms)
{
    int rc = vx::motion::check_state(mc);
    if (rc == 0)
        rc = checked(mc);
    int32_t toggle = 0;
    int32_t last = 0;
    bool toggle_failed = false;
    if (rc == 0)
        rc = pmac::action_var(mc, 6, toggle);
    // A zero toggle fails as a time-out before anything is written, and it is reported with the
    // toggle message.
    if (rc == 0 && toggle == 0) {
        rc = ERR_MC_RECV_TIMEOUT;
        toggle_failed = true;
    }
    if (rc == 0)
        rc = pmac::set_action_var(mc, 5, 1);
    if (rc == 0)
        rc = pmac::set_action_var(mc, 4, flag != 0 ? 1 : 0);
    if (rc == 0)
        rc = pmac::set_action_var(mc, 3, action);
    // start is taken after the writes, so their time is not charged against the toggle wait or the
    // remaining time.
    const double start = vx::motion::now_seconds();
    if (rc == 0) {
        rc = poll(mc, 6, timeout_ms, kFirstLookMs, [toggle](int32_t v) { return v != toggle; }, last);
        // Only a time-out marks the toggle as failed. A read error during the poll prints the
        // first message alone.
        toggle_failed = rc == ERR_MC_RECV_TIMEOUT;
    }
    if (rc == 0 && wait != 0) {
        // The time used, in the caller's (unscaled) milliseconds.
        const auto used = static_cast<int>((vx::motion::now_seconds() - start) * 1000.0 / vx::platform::time_scale());
        // For example, a 2000 ms time-out with 600 ms used leaves 1400 ms, which is 5 looks. When
        // nothing is left, poll still looks once.
        rc = mc_pmac_wait_for_action(mc, std::max(0, timeout_ms - used));
    }
    if (rc != 0) {
        u_print_hook()("mc_pmac_run_action(%d) failed - %s\n\t%d msec\n", action, err_name(rc), timeout_ms);
        if (toggle_failed)
            u_print_hook()("mc_pmac_run_action(%d) failed - Toggle Flag %d, %d\n", action, toggle, last);
    }
    return rc;
}

}  // extern "C"
