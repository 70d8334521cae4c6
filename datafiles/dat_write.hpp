// The binary writer with a choice of placement (internal, C++ only).
//
// dat_write_file replaces an existing file. The converter, when it may not
// overwrite, needs the new file put in place only while nothing has that name, and
// needs to know when something had: an output that appears while the input is read
// is still never overwritten.
#ifndef VEXA_DATAFILES_DAT_WRITE_HPP
#define VEXA_DATAFILES_DAT_WRITE_HPP

#include "datafiles/data_set.h"
#include "platform/atomic_file.hpp"

namespace vx {

// dat_write_file with the given placement. With Placement::no_replace and the name
// taken when the file is to be placed, *target_existed (when given) becomes true, the
// result is ERR_CANT_CREATE_FILE and nothing at path has changed.
int dat_write_file_placed(const char *path, platform::Placement placement, bool *target_existed,
                          const data_ident *ident, const data_header *header,
                          const intens_matrix *intens, const phase_matrix *phase);

}  // namespace vx

#endif
