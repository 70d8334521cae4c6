#include "sim/position/dmi_boards.hpp"

#include <cmath>

#include "core/errors.h"
#include "position/dmi_driver_module.h"

namespace vx::sim {

DmiBoards::DmiBoards(World &world) : world_(world)
{
    // The modules get only these plain function pointers and this context pointer, so each static
    // callback casts the context back to this object.
    source_.context = this;
    source_.init = &on_init;
    source_.count = &on_count;
    source_.millimetres = &on_mm;
    // Only these four types exist at first; callbacks for any other type return
    // ERR_POS_INSTR_COMM. configure() and script_counts() add an entry through operator[] when
    // given a new type.
    for (int type : {1, 2, 3, 7})
        boards_[type] = State{};
}

DmiBoards::~DmiBoards()
{
    for (platform::Module *m : {&counters_, &usded2_}) {
        // Calling attach with a null source detaches each module from this object before its
        // callbacks and state are destroyed.
        if (auto attach = m->function<vexa_dmi_sim_attach_fn>(VEXA_DMI_SIM_ATTACH))
            attach(nullptr);
    }
}

bool DmiBoards::attach()
{
    bool ok = true;
    for (auto [module, name] : {std::pair{&counters_, PI_COUNTER_MODULE}, std::pair{&usded2_, PI_USDED2_MODULE}}) {
        // If one module fails to load, the loop still attaches the other one and the result is
        // false. Modules that are already loaded are not loaded again, so a second call only
        // re-attaches them.
        if (!module->loaded() && !module->load(name)) {
            ok = false;
            continue;
        }
        auto attach_fn = module->function<vexa_dmi_sim_attach_fn>(VEXA_DMI_SIM_ATTACH);
        if (attach_fn == nullptr)
            ok = false;
        else
            attach_fn(&source_);
    }
    return ok;
}

void DmiBoards::configure(int type, const Board &board)
{
    std::lock_guard<std::mutex> guard(lock_);
    boards_[type].board = board;
}

void DmiBoards::script_counts(int type, std::initializer_list<std::pair<std::int32_t, std::int32_t>> counts)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto &c : counts)
        boards_[type].script.push_back(c);
}

DmiBoards::Board DmiBoards::board(int type) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = boards_.find(type);
    // An unknown type returns a default Board without adding it to the map, which is why this
    // const method uses find rather than operator[].
    return it != boards_.end() ? it->second.board : Board{};
}

std::int32_t DmiBoards::on_init(void *context, std::int32_t type, std::int32_t, std::int32_t *status)
{
    auto *self = static_cast<DmiBoards *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    const auto it = self->boards_.find(type);
    if (it == self->boards_.end())
        return ERR_POS_INSTR_COMM;
    State &s = it->second;
    // A failing board returns its code before it reports a status or takes a new zero.
    if (s.board.fail != 0)
        return s.board.fail;
    if (status != nullptr)
        *status = s.board.init_status;
    // A board counts from where it is initialised.
    const double mm = self->world_.snapshot().stage[static_cast<std::size_t>(s.board.axis)];
    // For example, at 12.5 mm and 1000 counts/mm the zero is 12500, so the next unscripted count
    // is 0 if the stage has not moved.
    s.zero = std::llround(mm * s.board.counts_per_mm);
    s.base = 0;
    return 0;
}

std::int32_t DmiBoards::on_count(void *context, std::int32_t type, std::int32_t, std::int32_t *count,
                                 std::int32_t *status)
{
    auto *self = static_cast<DmiBoards *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    const auto it = self->boards_.find(type);
    if (it == self->boards_.end() || count == nullptr || status == nullptr)
        return ERR_POS_INSTR_COMM;
    State &s = it->second;
    if (s.board.fail != 0)
        return s.board.fail;
    // Scripted pairs take priority over the stage and are consumed one per reading. They leave
    // base unchanged, so they do not affect wrap tracking.
    if (!s.script.empty()) {
        *count = s.script.front().first;
        *status = s.script.front().second;
        s.script.pop_front();
        return 0;
    }
    const double mm = self->world_.snapshot().stage[static_cast<std::size_t>(s.board.axis)];
    const std::int64_t raw = std::llround(mm * s.board.counts_per_mm) - s.zero;
    *status = s.board.status;
    if (type == 1) {
        *count = static_cast<std::int32_t>(static_cast<std::uint64_t>(raw) & 0x7FFFFFFFu);
        return 0;
    }
    std::int64_t c = raw - s.base;
    // For example, with base 0 and raw 2147483648, c is out of range, so base becomes 2147483647
    // and the count reads 1 with status 6. Going downward, raw -2147483649 moves base to
    // -2147483648 and the count reads -1.
    if (c > INT32_MAX) {
        s.base += INT32_MAX;
        c = raw - s.base;
        *status = 6;
    } else if (c < INT32_MIN) {
        s.base -= 2147483648LL;
        c = raw - s.base;
        *status = 6;
    }
    *count = static_cast<std::int32_t>(c);
    return 0;
}

std::int32_t DmiBoards::on_mm(void *context, std::int32_t type, std::int32_t, double *mm, std::int32_t *status)
{
    auto *self = static_cast<DmiBoards *>(context);
    const WorldState w = self->world_.snapshot();
    std::lock_guard<std::mutex> guard(self->lock_);
    const auto it = self->boards_.find(type);
    if (it == self->boards_.end())
        return ERR_POS_INSTR_COMM;
    const State &s = it->second;
    if (s.board.fail != 0)
        return s.board.fail;
    if (status != nullptr)
        *status = s.board.status;
    if (mm != nullptr)
        *mm = s.board.mm ? *s.board.mm : w.stage[static_cast<std::size_t>(s.board.axis)];
    return 0;
}

}  // namespace vx::sim
