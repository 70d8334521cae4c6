// Following the phase block while an XYZ file is read (internal, C++ only), so that
// a writer can put the elements already set into its file while the rest of the
// text is still being read: the converter's output then reaches the disk during
// the read instead of after it.
#ifndef VEXA_DATAFILES_PHASE_PROGRESS_HPP
#define VEXA_DATAFILES_PHASE_PROGRESS_HPP

#include <cstdint>

#include "datafiles/data_set.h"

namespace vx {

// Told by the reader's own thread, in this order: started() once the header lines
// are read and the phase block is allocated; filled(n) from time to time as the
// elements [0, n) are set; changed(first) when a later line sets again an element
// below the n last told, first being the lowest such element. Elements at or
// above the last n told may still change without notice. Nothing is told of a
// file whose block is never allocated. The reader's result says whether the read
// succeeded; these calls never stop it.
class PhaseProgress {
public:
    virtual void started(const data_ident &ident, const data_header &header, const intens_matrix &intens,
                         const phase_matrix &phase) = 0;
    virtual void filled(std::int64_t n) = 0;
    virtual void changed(std::int64_t first) = 0;

protected:
    ~PhaseProgress() = default;
};

// xyz_read_file, telling progress (when not null) how the phase block fills.
int xyz_read_file_with_progress(const char *path, data_ident *ident, data_header *header, intens_matrix *intens,
                                phase_matrix *phase, PhaseProgress *progress);

}  // namespace vx

#endif
