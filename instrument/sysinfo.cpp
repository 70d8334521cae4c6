/*
 * Keeps one process-wide table of up to SYS_MAX_INSTRUMENTS caller-owned sysInfo records, guarded
 * by a single mutex, and gives a record its empty state. The table holds pointers only: adding,
 * removing and finding never allocate or free a record. Lookups match on board.port.handle, so a
 * record should be brought to its empty state with sys_info_init before it is added.
 */
#include "instrument/sysinfo.h"

#include <cstring>
#include <mutex>

#include "acquisition/acquisition.h"
#include "can/can_defaults.h"
#include "core/errors.h"
#include "position/position.h"

namespace {

struct Instruments {
    std::mutex lock;
    sysInfo *records[SYS_MAX_INSTRUMENTS] = {};
};

Instruments &instruments()
{
    // A function-local static is built on first use, so the table and its mutex exist before any
    // caller can reach them.
    static Instruments table;
    return table;
}

}  // namespace

extern "C" {

void sys_info_init(sysInfo *info)
{
    if (info == nullptr)
        return;
    std::memset(info, 0, sizeof *info);
    // Zeroing alone is not taken as closed: both ports are marked VX_INVALID_HANDLE, the value
    // sys_find_instrument_by_port refuses to match.
    info->board.port.handle = VX_INVALID_HANDLE;
    info->wm.port.handle = VX_INVALID_HANDLE;
    pi_dmi_init(&info->position.dmi);
    can_record_init(&info->can);
    acq_record_init(&info->camera);
}

int sys_add_instrument(sysInfo *info)
{
    if (info == nullptr)
        return ERR_INVALID_PARAM;
    Instruments &t = instruments();
    std::lock_guard<std::mutex> guard(t.lock);
    sysInfo **free_slot = nullptr;
    // One pass finds a record already present (adding is then a no-op returning 0) and remembers
    // the first empty slot, so a duplicate never takes a second slot.
    for (sysInfo *&r : t.records) {
        if (r == info)
            return 0;
        if (r == nullptr && free_slot == nullptr)
            free_slot = &r;
    }
    if (free_slot == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    *free_slot = info;
    return 0;
}

void sys_remove_instrument(sysInfo *info)
{
    Instruments &t = instruments();
    std::lock_guard<std::mutex> guard(t.lock);
    for (sysInfo *&r : t.records) {
        // Clears every slot holding the pointer; a pointer not in the table, NULL included,
        // changes nothing.
        if (r == info)
            r = nullptr;
    }
}

sysInfo *sys_find_instrument_by_port(vx_handle port_handle)
{
    // An invalid handle is refused up front, so records whose board port is closed never match.
    if (port_handle == VX_INVALID_HANDLE)
        return nullptr;
    Instruments &t = instruments();
    std::lock_guard<std::mutex> guard(t.lock);
    for (sysInfo *r : t.records) {
        if (r != nullptr && r->board.port.handle == port_handle)
            return r;
    }
    return nullptr;
}

}  // extern "C"
