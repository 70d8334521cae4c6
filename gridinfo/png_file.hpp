// Writing a raster as a PNG file, through libpng when the build has it.
//
// libpng is optional: the library itself needs nothing beyond the standard library,
// and a build without libpng (the Windows cross build, which has no libpng to link)
// still has every other part of gridinfo.
#ifndef VEXA_GRIDINFO_PNG_FILE_HPP
#define VEXA_GRIDINFO_PNG_FILE_HPP

#include "gridinfo/phase_picture.hpp"
#include "platform/atomic_file.hpp"

namespace vx::gridinfo {

// True when this build can write PNG files.
bool png_supported() noexcept;

// Writes r as an 8-bit RGB PNG at path, put in place whole (as the library's writers
// are; see core/atomic_write.hpp). With Placement::no_replace and the name taken,
// *target_existed becomes true and the result is ERR_CANT_CREATE_FILE. Returns 0,
// ERR_CANT_CREATE_FILE, ERR_CANT_WRITE_FILE, ERR_NO_MEM, or ERR_NOT_IMPLEMENTED in a
// build without PNG support.
int write_png_file(const char *path, const Raster &r, platform::Placement placement, bool *target_existed);

}  // namespace vx::gridinfo

#endif
