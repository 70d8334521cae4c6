// Writing the XYZ text form of a data set.
//
// Numbers are formatted by the library itself into one large buffer (exponents of
// at least three digits on every platform) and written in big blocks. The file is
// opened in text mode: on Windows its lines end in CR LF, as they always have.
//
// Every write is checked, header lines included: a data set that did not reach the
// disk is ERR_CANT_WRITE_FILE, never success.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/errors.h"
#include "core/number_text.h"
#include "datafiles/text_io.h"
#include "datafiles/xyz_file.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kWriteBuffer = 1u << 20;
constexpr std::size_t kNumberRoom = 32;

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

void write_points(vx::TextOutput &out, const data_header &h, const phase_matrix &phase)
{
    // The writer's scale is computed in double precision throughout.
    const double scale = static_cast<double>(h.hdr_164) * static_cast<double>(h.hdr_176) *
                         static_cast<double>(h.hdr_168) / data_phase_counts(h.phase_res) * 1000000.0;
    static constexpr char kNoData[] = " No Data\n";
    const std::int32_t *element = phase.data;
    for (int row = 0; row < phase.height; ++row) {
        const int y = phase.y0 + row;
        for (int col = 0; col < phase.width; ++col, ++element) {
            char *p = out.reserve(3 * kNumberRoom);
            p = vx::format_integer(p, phase.x0 + col);
            *p++ = ' ';
            p = vx::format_integer(p, y);
            if (*element == PHASE_NO_DATA) {
                std::memcpy(p, kNoData, sizeof kNoData - 1);
                p += sizeof kNoData - 1;
            } else {
                *p++ = ' ';
                p = vx::format_general(p, *element * scale, 8);
                *p++ = '\n';
            }
            out.commit(p);
        }
    }
}

// A phase matrix whose geometry names elements must have a block that holds them.
bool phase_block_covers(const phase_matrix &phase)
{
    if (phase.width < 0 || phase.height < 0)
        return false;
    const std::int64_t n = std::int64_t{phase.width} * phase.height;
    return n == 0 || (phase.data != nullptr && n <= phase.count);
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

}  // namespace

extern "C" int xyz_write_file(const char *path, const data_ident *ident, const data_header *header,
                              const intens_matrix *intens, const phase_matrix *phase)
{
    if (path == nullptr || ident == nullptr || header == nullptr || (intens == nullptr && phase == nullptr))
        return ERR_INVALID_PARAM;
    if (phase != nullptr && !phase_block_covers(*phase))
        return ERR_INVALID_PARAM;

    std::unique_ptr<std::FILE, FileCloser> f(vx::platform::open_file(path, "w"));
    if (!f)
        return ERR_CANT_CREATE_FILE;
    try {
        vx::TextOutput out(f.get(), kWriteBuffer);
        if (!out.usable())
            return ERR_NO_MEM;
        write_header(out, *ident, *header, intens, phase);
        if (phase != nullptr)
            write_points(out, *header, *phase);
        out.put("#\n", 2);
        const bool written = out.flush();
        const bool closed = std::fclose(f.release()) == 0;
        return written && closed ? 0 : ERR_CANT_WRITE_FILE;
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEM;
    }
}
