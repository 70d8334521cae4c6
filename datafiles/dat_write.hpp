// The binary writer with a choice of placement, one that writes while the XYZ text
// is read, and the conversion that joins the two (internal, C++ only).
//
// dat_write_file replaces an existing file. The converter, when it may not
// overwrite, needs the new file put in place only while nothing has that name, and
// needs to know when something had: an output that appears while the input is read
// is still never overwritten (Placement::no_replace, here and in convert_xyz_file's
// options).
#ifndef VEXA_DATAFILES_DAT_WRITE_HPP
#define VEXA_DATAFILES_DAT_WRITE_HPP

#include <cstdint>
#include <cstdio>

#include "core/atomic_write.hpp"
#include "core/hook_block.hpp"
#include "datafiles/data_set.h"
#include "datafiles/phase_progress.hpp"
#include "platform/atomic_file.hpp"

namespace vx {

// dat_write_file with the given placement. With Placement::no_replace and the name
// taken when the file is to be placed, *target_existed (when given) becomes true, the
// result is ERR_CANT_CREATE_FILE and nothing at path has changed.
int dat_write_file_placed(const char *path, platform::Placement placement, bool *target_existed,
                          const data_ident *ident, const data_header *header,
                          const intens_matrix *intens, const phase_matrix *phase);

// Writes a data set's file while its XYZ text is read (a PhaseProgress for
// xyz_read_file_with_progress): the header once the records are read, then the
// phase array in order, a chunk at a time as the reader sets it, each chunk's way
// to the disk begun at once. finish() writes what is left (and again what a later
// line changed) from the records as they stand after the read, which must be the
// ones the read filled (the header again where they differ from what it wrote). A
// data set that cannot be streamed (an intensity array, or a stream that is not
// empty) is written whole by finish(). The stream must be open for writing and
// reading positions (a new file, "wb").
class DatPhaseStream final : public PhaseProgress {
public:
    explicit DatPhaseStream(std::FILE *stream);
    ~DatPhaseStream();
    DatPhaseStream(const DatPhaseStream &) = delete;
    DatPhaseStream &operator=(const DatPhaseStream &) = delete;

    void started(const data_ident &ident, const data_header &header, const intens_matrix &intens,
                 const phase_matrix &phase) override;
    void filled(std::int64_t n) override;
    void changed(std::int64_t first) override;

    // 0, or the code dat_write_stream would give; ERR_INVALID_PARAM also when the
    // records are not those the stream began with.
    int finish(const data_ident *ident, const data_header *header, const intens_matrix *intens,
               const phase_matrix *phase);

private:
    std::FILE *stream_;
    HookPtr<unsigned char> buffer_;  // one chunk, byte-swapped
    HookPtr<unsigned char> header_;  // the header as written, header_size_ bytes
    const phase_matrix *phase_ = nullptr;  // null until the header is written
    std::size_t header_size_ = 0;
    std::int64_t written_ = 0;  // elements in the file
    std::int64_t rewrite_from_ = INT64_MAX;
    int error_ = 0;
};

// Converts the XYZ text file at input into the binary data file at output, written
// while the text is read (DatPhaseStream) and put in place as options say; the
// records are filled as xyz_read_file fills them. read_rc is set to the read's
// result; where the output's temporary cannot be created the input is still read,
// so that read_rc tells of a bad input all the same. Returns 0, or the read's or
// the write's code (write_file_atomically).
int convert_xyz_file(const char *input, const char *output, const AtomicWriteOptions &options, data_ident *ident,
                     data_header *header, intens_matrix *intens, phase_matrix *phase, int &read_rc);

}  // namespace vx

#endif
