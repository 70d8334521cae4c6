// Stub operations for the slots of the back-end table (internal).
//
// stub<&Backend::slot, Kind>() gives a function of the slot's exact type:
//   Unavailable  returns ERR_MC_NOT_AVAIL (the closed table);
//   Nothing      succeeds without doing anything; an int or byte it is given to
//                fill is set to 0 (the queries of features a family lacks).
#ifndef VEXA_MOTION_BACKEND_STUBS_HPP
#define VEXA_MOTION_BACKEND_STUBS_HPP

#include <type_traits>

#include "core/errors.h"
#include "motion/backend.hpp"

namespace vx::motion::stubs {

struct Unavailable {
    static constexpr int kResult = ERR_MC_NOT_AVAIL;
};
struct Nothing {
    static constexpr int kResult = 0;
};

template <typename Fn, typename Kind>
struct Stub;

template <typename Kind, typename... Args>
struct Stub<int (*)(Args...), Kind> {
    static int call(Args... args) noexcept
    {
        if constexpr (std::is_same_v<Kind, Nothing>)
            (clear(args), ...);
        return Kind::kResult;
    }

private:
    template <typename T>
    static void clear(T arg) noexcept
    {
        if constexpr (std::is_same_v<T, int *> || std::is_same_v<T, std::uint8_t *>) {
            if (arg != nullptr)
                *arg = 0;
        }
    }
};

template <typename Fn, typename Kind>
constexpr Fn stub() noexcept
{
    return &Stub<Fn, Kind>::call;
}

// slot = the stub of its type.
template <typename Fn, typename Kind>
void set(Fn &slot, Kind) noexcept
{
    slot = stub<Fn, Kind>();
}

// The vector and delayed motions, the stage clamp and the auto-focus: the stage
// features the serial and wrapper-library controller families do not have. Their
// slots succeed and report "off".
inline void set_without_stage_features(Backend &b) noexcept
{
    set(b.vect_motion, Nothing{});
    set(b.get_vect_motion, Nothing{});
    set(b.delay_motion, Nothing{});
    set(b.get_delay_motion, Nothing{});
    set(b.cancel_delayed_motion, Nothing{});
    set(b.clamp_stage, Nothing{});
    set(b.unclamp_stage, Nothing{});
    set(b.enable_auto_clamp, Nothing{});
    set(b.disable_auto_clamp, Nothing{});
    set(b.enable_auto_focus, Nothing{});
    set(b.disable_auto_focus, Nothing{});
    set(b.auto_focus_zero_set, Nothing{});
    set(b.auto_focus_zero_clear, Nothing{});
    set(b.is_auto_focus_enabled, Nothing{});
    set(b.is_auto_focus_zero_set, Nothing{});
    set(b.is_stage_clamped, Nothing{});
}

}  // namespace vx::motion::stubs

#endif
