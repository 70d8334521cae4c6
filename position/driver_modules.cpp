// The position instruments whose drivers are modules loaded by name.
#include <atomic>
#include <mutex>

#include "core/errors.h"
#include "core/print.h"
#include "platform/module.hpp"
#include "position/dmi_driver_module.h"
#include "position/drivers.hpp"

namespace vx::position {

namespace {

// A driver module and its entry points, bound once and kept for the life of the
// process. The entry points are read without the lock once bound is set.
struct CounterModule {
    // Guards tried and the loading. Readers take the fast path without it once bound is true.
    std::mutex lock;
    // Set by the first attempt, so that attempt's outcome is final and a failure is never retried.
    bool tried = false;
    // Set last, after every entry point is stored, so a thread that reads true without the lock
    // sees them all.
    std::atomic<bool> bound{false};
    platform::Module module;
    pi_orbis_init_fn orbis_init = nullptr;
    pi_orbis_pos_fn orbis_pos = nullptr;
    pi_kmi_open_fn kmi_open = nullptr;
    pi_kmi_init_fn kmi_init = nullptr;
    pi_kmi_pos_fn kmi_pos = nullptr;
    pi_heid_open_fn heid_open = nullptr;
    pi_heid_init_fn heid_init = nullptr;
    pi_heid_pos_fn heid_pos = nullptr;
};

struct Usded2Module {
    std::mutex lock;
    bool tried = false;
    std::atomic<bool> bound{false};
    platform::Module module;
    pi_usded2_open_fn open = nullptr;
    pi_usded2_pos_fn pos = nullptr;
};

CounterModule &counters()
{
    // Allocated once and never freed, so no destructor unloads the module while entry points may
    // still be in use.
    static CounterModule *m = new CounterModule;
    return *m;
}

Usded2Module &usded2()
{
    static Usded2Module *m = new Usded2Module;
    return *m;
}

// Loads the module once; the first attempt's outcome stands, and its failure
// is told once.
template <typename Module, typename Bind>
bool bind_once(Module &m, const char *name, Bind bind)
{
    if (m.bound.load())
        return true;
    std::lock_guard<std::mutex> guard(m.lock);
    // A later caller after a failed attempt gets false without printing again.
    if (m.tried)
        return m.bound.load();
    m.tried = true;
    if (!m.module.load(name)) {
        u_print_hook()("pi_dmiCtrl: cannot load the driver module %s: %s\n", name, m.module.error().c_str());
        return false;
    }
    if (!bind(m)) {
        u_print_hook()("pi_dmiCtrl: the driver module %s lacks entry points\n", name);
        // A module missing any entry point is unloaded again and stays unusable.
        m.module.unload();
        return false;
    }
    // Stored only after the binding succeeded, which is the order the lock-free fast path relies
    // on.
    m.bound = true;
    return true;
}

CounterModule *bound_counters()
{
    CounterModule &m = counters();
    const bool ok = bind_once(m, PI_COUNTER_MODULE, [](CounterModule &c) {
        c.orbis_init = c.module.function<pi_orbis_init_fn>("pi_orbis_init");
        c.orbis_pos = c.module.function<pi_orbis_pos_fn>("pi_orbis_pos");
        c.kmi_open = c.module.function<pi_kmi_open_fn>("pi_kmi_open");
        c.kmi_init = c.module.function<pi_kmi_init_fn>("pi_kmi_init");
        c.kmi_pos = c.module.function<pi_kmi_pos_fn>("pi_kmi_pos");
        c.heid_open = c.module.function<pi_heid_open_fn>("pi_heid_open");
        c.heid_init = c.module.function<pi_heid_init_fn>("pi_heid_init");
        c.heid_pos = c.module.function<pi_heid_pos_fn>("pi_heid_pos");
        // All eight entry points are required, so one missing symbol fails types 1, 2 and 3
        // together.
        return c.orbis_init && c.orbis_pos && c.kmi_open && c.kmi_init && c.kmi_pos && c.heid_open &&
               c.heid_init && c.heid_pos;
    });
    return ok ? &m : nullptr;
}

Usded2Module *bound_usded2()
{
    Usded2Module &m = usded2();
    const bool ok = bind_once(m, PI_USDED2_MODULE, [](Usded2Module &u) {
        u.open = u.module.function<pi_usded2_open_fn>("pi_usded2_open");
        u.pos = u.module.function<pi_usded2_pos_fn>("pi_usded2_pos");
        return u.open && u.pos;
    });
    return ok ? &m : nullptr;
}

// call(module) on the bound counter module, or the code of a module that is
// not there.
template <typename Call>
int with_counters(Call call)
{
    CounterModule *m = bound_counters();
    // A counter module that cannot be bound reports ERR_POS_INSTR_COMM to every caller.
    return m != nullptr ? call(*m) : ERR_POS_INSTR_COMM;
}

template <typename Call>
int with_usded2(Call call)
{
    Usded2Module *m = bound_usded2();
    // USDED2 reports its own code, which initialise also uses for open failures of this type.
    return m != nullptr ? call(*m) : ERR_CANT_ACCESS_USDED2;
}

}  // namespace

int orbis_init(pi_dmi &, std::int32_t &status)
{
    // Zeroed first, so a module that cannot be bound still leaves status 0.
    status = 0;
    return with_counters([&](CounterModule &m) { return m.orbis_init(&status); });
}

int orbis_pos(pi_dmi &, Reading &r)
{
    return with_counters([&](CounterModule &m) { return m.orbis_pos(&r.count, &r.status); });
}

int kmi_open(pi_dmi &dmi)
{
    // The driver writes the new handle straight into the record, which initialise treats as open
    // once it is no longer -1.
    return with_counters([&](CounterModule &m) { return m.kmi_open(dmi.channel, &dmi.handle); });
}

int kmi_init(pi_dmi &dmi, std::int32_t &status)
{
    status = 0;
    return with_counters([&](CounterModule &m) { return m.kmi_init(dmi.handle, &status); });
}

int kmi_pos(pi_dmi &dmi, Reading &r)
{
    return with_counters([&](CounterModule &m) { return m.kmi_pos(dmi.handle, &r.count, &r.status); });
}

int heid_open(pi_dmi &dmi)
{
    return with_counters([&](CounterModule &m) { return m.heid_open(dmi.channel, &dmi.handle); });
}

int heid_init(pi_dmi &dmi, std::int32_t &status)
{
    status = 0;
    return with_counters([&](CounterModule &m) { return m.heid_init(dmi.handle, &status); });
}

int heid_pos(pi_dmi &dmi, Reading &r)
{
    return with_counters([&](CounterModule &m) { return m.heid_pos(dmi.handle, &r.mm, &r.status); });
}

int usded2_open(pi_dmi &dmi)
{
    return with_usded2([&](Usded2Module &m) { return m.open(dmi.channel, &dmi.handle); });
}

int usded2_pos(pi_dmi &dmi, Reading &r)
{
    return with_usded2([&](Usded2Module &m) { return m.pos(dmi.handle, &r.mm); });
}

void module_close(pi_dmi &dmi)
{
    // The modules keep no per-handle resources the library must give back.
    dmi.handle = -1;
}

}  // namespace vx::position
