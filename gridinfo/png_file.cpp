// PNG encoding with libpng.
//
// libpng reports errors by longjmp to a setjmp point. That point is in encode(),
// whose only objects are plain pointers set before it, so the jump skips no
// destructor; libpng's own messages are not printed (a failure is one catalogue
// code, reported by the caller).
#include "gridinfo/png_file.hpp"

#include "core/atomic_write.hpp"
#include "core/errors.h"

#ifdef VEXA_HAVE_PNG
#include <png.h>

#include <csetjmp>

namespace {

[[noreturn]] void on_png_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

int encode(std::FILE *f, const vx::gridinfo::Raster &r)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr)
        return ERR_NO_MEM;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ERR_NO_MEM;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return ERR_CANT_WRITE_FILE;
    }
    png_init_io(png, f);
    // Fast compression: a picture of a large map is written in a fraction of the
    // time, for a file a little larger.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(r.width), static_cast<png_uint_32>(r.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < r.height; ++y)
        png_write_row(png, r.row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

bool vx::gridinfo::png_supported() noexcept
{
    return true;
}

int vx::gridinfo::write_png_file(const char *path, const Raster &r, platform::Placement placement,
                                 bool *target_existed)
{
    AtomicWriteOptions options;
    options.placement = placement;
    options.target_existed = target_existed;
    return write_file_atomically(path, options, [&](std::FILE *f) { return encode(f, r); });
}

#else

bool vx::gridinfo::png_supported() noexcept
{
    return false;
}

int vx::gridinfo::write_png_file(const char *, const Raster &, platform::Placement, bool *target_existed)
{
    if (target_existed != nullptr)
        *target_existed = false;
    return ERR_NOT_IMPLEMENTED;
}

#endif
