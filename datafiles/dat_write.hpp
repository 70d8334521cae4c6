// The binary writer with a choice of placement (internal, C++ only).
//
// dat_write_file replaces an existing file. The converter, when it may not
// overwrite, needs the new file put in place only while nothing has that name, and
// needs to know when something had: an output that appears while the input is read
// is still never overwritten. These are exported for the converter, which links the
// shared library too.
#ifndef VEXA_DATAFILES_DAT_WRITE_HPP
#define VEXA_DATAFILES_DAT_WRITE_HPP

#include "core/vexa_api.h"
#include "datafiles/data_set.h"
#include "platform/atomic_file.hpp"

namespace vx {

// dat_write_file with the given placement. With Placement::no_replace and the name
// taken when the file is to be placed, *target_existed (when given) becomes true, the
// result is ERR_CANT_CREATE_FILE and nothing at path has changed.
VEXA_API int dat_write_file_placed(const char *path, platform::Placement placement, bool *target_existed,
                                   const data_ident *ident, const data_header *header,
                                   const intens_matrix *intens, const phase_matrix *phase);

// True when both paths name one existing file (platform::same_file): the converter
// asks before it may replace its output, which must not be its input.
VEXA_API bool is_same_file(const char *a, const char *b) noexcept;

}  // namespace vx

#endif
