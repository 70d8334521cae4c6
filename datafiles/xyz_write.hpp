// The XYZ writer with a choice of placement (internal, C++ only).
//
// xyz_write_file replaces an existing file. A command that may not overwrite needs
// the new file put in place only while nothing has that name, and needs to know when
// something had, so that a file that appears meanwhile is never overwritten.
#ifndef VEXA_DATAFILES_XYZ_WRITE_HPP
#define VEXA_DATAFILES_XYZ_WRITE_HPP

#include "datafiles/data_set.h"
#include "platform/atomic_file.hpp"

namespace vx {

// The length of one phase count as the writer prints it: the three factors widened
// to double, hdr_164 * hdr_176 * hdr_168 / data_phase_counts(phase_res) * 1e6.
double xyz_write_scale(const data_header &h) noexcept;

// xyz_write_file with the given placement. With Placement::no_replace and the name
// taken when the file is to be placed, *target_existed (when given) becomes true, the
// result is ERR_CANT_CREATE_FILE and nothing at path has changed.
int xyz_write_file_placed(const char *path, platform::Placement placement, bool *target_existed,
                          const data_ident *ident, const data_header *header, const intens_matrix *intens,
                          const phase_matrix *phase);

}  // namespace vx

#endif
