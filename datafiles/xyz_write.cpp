// Writing the XYZ text form of a data set.
//
// Numbers are formatted by the library itself into one large buffer (exponents of
// at least three digits on every platform) and written in big blocks. The file is
// opened in text mode: on Windows its lines end in CR LF, as they always have.
//
// Every write is checked, header lines included: a data set that did not reach the
// disk is ERR_CANT_WRITE_FILE, never success, and the first failed write ends the
// work. The file is written beside its target and put in place only when complete
// (core/atomic_write.hpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/atomic_write.hpp"
#include "core/c_boundary.hpp"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/number_text.hpp"
#include "core/work_pair.hpp"
#include "datafiles/text_io.hpp"
#include "datafiles/xyz_file.h"

namespace {

constexpr std::size_t kWriteBuffer = 64u << 10;  // header lines; points go out in blocks
constexpr std::size_t kNumberRoom = 32;
constexpr int kPointsPerBlock = 1 << 16;
// "x y value\n": two coordinates of at most 6 characters, a value of at most 24
// ("%.8g" of a double, or nan/inf), blanks and the newline.
constexpr std::size_t kPointLineMax = 48;

// Writes one line's items, a blank between two items, as "%d %g ..." would.
class LineWriter {
public:
    explicit LineWriter(vx::TextOutput &out) : out_(out) {}

    LineWriter &integer(std::int64_t v)
    {
        separate();
        out_.commit(vx::format_integer(out_.reserve(kNumberRoom), v));
        return *this;
    }
    LineWriter &general(double v)  // %g
    {
        separate();
        out_.commit(vx::format_general(out_.reserve(kNumberRoom), v, 6));
        return *this;
    }
    // "%-*s" between double quotes: the text left-justified in width characters.
    // The field is read up to width characters, terminated or not.
    LineWriter &quoted(const char *field, std::size_t width)
    {
        separate();
        const std::size_t n = strnlen(field, width);
        out_.put('"');
        out_.put(field, n);
        for (std::size_t i = n; i < width; ++i)
            out_.put(' ');
        out_.put('"');
        return *this;
    }
    void end_line()
    {
        out_.put('\n');
        first_ = true;
    }

private:
    void separate()
    {
        if (!first_)
            out_.put(' ');
        first_ = false;
    }

    vx::TextOutput &out_;
    bool first_ = true;
};

void write_header(vx::TextOutput &out, const data_ident &id, const data_header &h,
                  const intens_matrix *intens, const phase_matrix *phase)
{
    static constexpr char kMagic[] = XYZ_MAGIC_LINE;
    out.put(kMagic, sizeof kMagic - 1);
    LineWriter w(out);
    w.integer(id.code).integer(id.num1).integer(id.num2).integer(id.num3).quoted(id.text, 29).end_line();
    if (intens)
        w.integer(intens->x0).integer(intens->y0).integer(intens->width).integer(intens->height)
            .integer(intens->nbuckets).integer(static_cast<std::int16_t>(intens->range));
    else
        w.integer(0).integer(0).integer(0).integer(0).integer(0).integer(0);
    w.end_line();
    if (phase)
        w.integer(phase->x0).integer(phase->y0).integer(phase->width).integer(phase->height);
    else
        w.integer(0).integer(0).integer(0).integer(0);
    w.end_line();
    w.quoted(h.hdr_080, 81).end_line();
    w.quoted(h.hdr_320, 39).end_line();
    w.quoted(h.hdr_258, 39).end_line();
    w.integer(h.hdr_162).general(h.hdr_164).general(h.hdr_168).general(h.hdr_172)
        .general(h.hdr_176).general(h.hdr_180).general(h.hdr_184).integer(h.hdr_076).end_line();
    // The shared value of hdr_242 and hdr_798, in full when it needs 32 bits.
    w.integer(h.hdr_234).integer(h.hdr_236).integer(h.hdr_238).integer(h.hdr_240)
        .integer(h.hdr_798 != 0 ? h.hdr_798 : h.hdr_242).integer(h.hdr_244)
        .quoted(h.hdr_246, 11).end_line();
    w.integer(h.hdr_188).integer(h.hdr_190).integer(h.hdr_192).integer(h.hdr_196)
        .integer(h.hdr_194).integer(h.hdr_202).general(h.hdr_204).general(h.hdr_498)
        .integer(h.hdr_210).integer(h.hdr_214).end_line();
    w.integer(h.phase_res).integer(h.hdr_300).integer(h.hdr_220).integer(h.hdr_224)
        .general(h.hdr_226).integer(h.hdr_230).integer(h.hdr_364).integer(h.hdr_232)
        .integer(h.hdr_298).end_line();
    w.integer(h.hdr_302).quoted(h.hdr_534, 27).end_line();
    w.general(h.hdr_360).general(h.hdr_198).end_line();
    out.put("#\n", 2);
}

// Point lines of rows [first_row, end_row) into out, which has room for
// kPointLineMax characters per point; returns the end of the text.
char *format_rows(char *out, const phase_matrix &phase, double scale, int first_row, int end_row)
{
    static constexpr char kNoData[] = " No Data\n";
    const std::int32_t *element = phase.data + static_cast<std::ptrdiff_t>(first_row) * phase.width;
    for (int row = first_row; row < end_row; ++row) {
        const int y = phase.y0 + row;
        for (int col = 0; col < phase.width; ++col, ++element) {
            out = vx::format_integer(out, phase.x0 + col);
            *out++ = ' ';
            out = vx::format_integer(out, y);
            if (*element == PHASE_NO_DATA) {
                std::memcpy(out, kNoData, sizeof kNoData - 1);
                out += sizeof kNoData - 1;
            } else {
                *out++ = ' ';
                out = vx::format_general(out, *element * scale, 8);
                *out++ = '\n';
            }
        }
    }
    return out;
}

// Formatting dominates the writer, so two threads format alternate blocks of rows
// into two buffers, which are then written in order. Returns 0, ERR_NO_MEM or
// ERR_CANT_WRITE_FILE (at the first block that could not be written).
int write_points(vx::TextOutput &out, const data_header &h, const phase_matrix &phase)
{
    // The writer's scale is computed in double precision throughout.
    const double scale = static_cast<double>(h.hdr_164) * static_cast<double>(h.hdr_176) *
                         static_cast<double>(h.hdr_168) / data_phase_counts(h.phase_res) * 1000000.0;
    if (phase.width == 0)
        return 0;
    const int rows_per_block = std::max(1, kPointsPerBlock / phase.width);
    const std::size_t block_bytes = static_cast<std::size_t>(rows_per_block) * static_cast<std::size_t>(phase.width) * kPointLineMax;
    const vx::HookPtr<char> first = vx::hook_alloc<char>(block_bytes);
    const vx::HookPtr<char> second = vx::hook_alloc<char>(block_bytes);
    if (!first || !second)
        return ERR_NO_MEM;
    for (int row = 0; row < phase.height; row += 2 * rows_per_block) {
        const int middle = std::min<int>(phase.height, row + rows_per_block);
        const int end = std::min<int>(phase.height, middle + rows_per_block);
        char *first_end = nullptr, *second_end = nullptr;
        vx::run_pair([&] { first_end = format_rows(first.get(), phase, scale, row, middle); },
                     [&] { second_end = format_rows(second.get(), phase, scale, middle, end); });
        out.write_through(first.get(), static_cast<std::size_t>(first_end - first.get()));
        out.write_through(second.get(), static_cast<std::size_t>(second_end - second.get()));
        if (out.failed())
            return ERR_CANT_WRITE_FILE;
    }
    return 0;
}

int write_text(std::FILE *f, const data_ident &ident, const data_header &header, const intens_matrix *intens,
               const phase_matrix *phase)
{
    vx::TextOutput out(f, kWriteBuffer);
    if (!out.usable())
        return ERR_NO_MEM;
    write_header(out, ident, header, intens, phase);
    if (!out.flush())
        return ERR_CANT_WRITE_FILE;
    if (phase != nullptr) {
        if (const int rc = write_points(out, header, *phase); rc != 0)
            return rc;
    }
    out.put("#\n", 2);
    return out.flush() ? 0 : ERR_CANT_WRITE_FILE;
}

// A phase matrix whose geometry names elements must have a block that holds them.
bool phase_block_covers(const phase_matrix &phase)
{
    if (phase.width < 0 || phase.height < 0)
        return false;
    const std::int64_t n = std::int64_t{phase.width} * phase.height;
    return n == 0 || (phase.data != nullptr && n <= phase.count);
}


}  // namespace

extern "C" int xyz_write_file(const char *path, const data_ident *ident, const data_header *header,
                              const intens_matrix *intens, const phase_matrix *phase)
{
    if (path == nullptr || ident == nullptr || header == nullptr || (intens == nullptr && phase == nullptr))
        return ERR_INVALID_PARAM;
    if (phase != nullptr && !phase_block_covers(*phase))
        return ERR_INVALID_PARAM;

    return vx::guarded([&]() -> int {
        vx::AtomicWriteOptions options;
        options.mode = "w";
        return vx::write_file_atomically(path, options, [&](std::FILE *f) -> int {
            return write_text(f, *ident, *header, intens, phase);
        });
    });
}
