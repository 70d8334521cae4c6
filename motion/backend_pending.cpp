// The wrapper-library and PMAC families as this build carries them: selected by
// their device specifications, but without their driver libraries bound, so that
// opening one reports the library as missing. Their back-ends replace these
// tables slot for slot.
#include "motion/backend.hpp"
#include "motion/backend_stubs.hpp"

namespace vx::motion {

namespace {

int pmac_type(mc_info *) noexcept
{
    return MC_TYPE_PMAC;
}
int pmac_missing(sysInfo *, mc_info *, const char *, int, int) noexcept
{
    return ERR_PMAC_NO_DLL;
}

Backend pending(int (*type)(mc_info *), int (*open)(sysInfo *, mc_info *, const char *, int, int))
{
    Backend b = closed_backend();
    b.get_type = type;
    b.open_comm = open;
    stubs::set(b.close_comm, stubs::Nothing{});
    return b;
}

}  // namespace

const Backend &pmac_backend() noexcept
{
    static const Backend pmac = pending(&pmac_type, &pmac_missing);
    return pmac;
}

}  // namespace vx::motion
