// The report. Numbers are formatted by the library (printf's %g, with the
// three-digit exponents of the XYZ files), so the report reads the same on every
// platform and in every locale. Texts from the file are shown between quotes with
// any control character as '?', so that a damaged file cannot drive the terminal.
#include "gridinfo/report.hpp"

#include <cstring>

#include "core/number_text.hpp"
#include "datafiles/dat_file.h"

namespace {

// The library writes the text into the buffer and returns its length, which the string copies.
// precision is the number of significant digits, as with %g, so the default of 6 matches printf's.
std::string num(double v, int precision = 6)
{
    char text[32];
    return std::string(text, vx::format_general(text, v, precision));
}

// This overload is for counts and sizes. Callers wrap int32 fields in std::int64_t{} because an
// int32_t converts equally well to double and to std::int64_t, which would make the call
// ambiguous.
std::string num(std::int64_t v)
{
    char text[32];
    return std::string(text, vx::format_integer(text, v));
}

// Reads at most size bytes and stops at the first NUL, so a fixed-width header field filled to its
// end is never read past it. Bytes below 0x20 and 0x7F become '?', while bytes from 0x80 up pass
// through unchanged. For example, a, b, tab, c gives "ab?c" with its quotes.
std::string quoted(const char *field, std::size_t size)
{
    std::string s = "\"";
    for (std::size_t i = 0; i < size && field[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        s += c < 0x20 || c == 0x7F ? '?' : field[i];
    }
    return s + '"';
}

// Collects the report one line at a time, with each value starting in the column after its name
// padded to kNameWidth.
class Lines {
public:
    void add(const char *name, const std::string &value)
    {
        text_ += name;
        // Pads the name to 15 characters, so "phase scale" (11) gets 4 spaces and "identification"
        // (14) gets 1. A name of 15 or more still gets one space, so name and value never run
        // together.
        text_.append(kNameWidth > std::strlen(name) ? kNameWidth - std::strlen(name) : 1, ' ');
        text_ += value;
        text_ += '\n';
    }
    const std::string &text() const { return text_; }

private:
    static constexpr std::size_t kNameWidth = 15;
    std::string text_;
};

// An XYZ file has no format number or binary header, so only a binary file gets those two numbers.
std::string kind_text(const vx::gridinfo::LoadedDataSet &ds)
{
    if (ds.kind == vx::gridinfo::FileKind::xyz)
        return "XYZ text";
    return "binary data file, format " + num(std::int64_t{ds.format}) + ", header " + num(std::int64_t{ds.header_size}) +
           " bytes";
}

// For example, 640, 480, 0, 0 gives "640 x 480 at (0, 0)".
std::string rectangle(std::int64_t w, std::int64_t h, std::int64_t x0, std::int64_t y0)
{
    return num(w) + " x " + num(h) + " at (" + num(x0) + ", " + num(y0) + ")";
}

}  // namespace

std::string vx::gridinfo::report_text(const char *path, const LoadedDataSet &ds, const PhaseStats &stats,
                                      const Lengths &lengths)
{
    const data_ident &id = ds.ident;
    const data_header &h = ds.header;
    Lines out;
    out.add("file", quoted(path, std::strlen(path)));
    out.add("kind", kind_text(ds));
    out.add("size", num(static_cast<std::int64_t>(ds.file_size)) + " bytes");
    // This line appears only when the file holds bytes beyond the data set.
    if (const std::uint64_t extra = ds.trailing_bytes(); extra > 0)
        out.add("after the data", num(static_cast<std::int64_t>(extra)) + " bytes that are not part of the data set");
    out.add("identification", "code " + num(std::int64_t{id.code}) + ", numbers " + num(std::int64_t{id.num1}) + " " +
                                   num(std::int64_t{id.num2}) + " " + num(std::int64_t{id.num3}) + ", text " +
                                   quoted(id.text, sizeof id.text));
    out.add("hdr_080", quoted(h.hdr_080, sizeof h.hdr_080));
    out.add("hdr_320", quoted(h.hdr_320, sizeof h.hdr_320));
    out.add("hdr_258", quoted(h.hdr_258, sizeof h.hdr_258));
    out.add("hdr_246", quoted(h.hdr_246, sizeof h.hdr_246));
    out.add("hdr_534", quoted(h.hdr_534, sizeof h.hdr_534));
    const intens_matrix &in = ds.intens;
    // A data set without an intensity block has width, height and nbuckets all zero. Any of them
    // nonzero gives the full description.
    if (in.width == 0 && in.height == 0 && in.nbuckets == 0)
        out.add("intensity", "none");
    else
        out.add("intensity", rectangle(in.width, in.height, in.x0, in.y0) + ", " + num(std::int64_t{in.nbuckets}) +
                                 " buckets, range " + num(std::int64_t{in.range}));
    const phase_matrix &ph = ds.phase;
    out.add("phase", rectangle(ph.width, ph.height, ph.x0, ph.y0));
    // Shows each factor of the phase scale and then its result. When lengths_of found no usable
    // scale, the result reads "no length scale" instead of a number.
    out.add("phase scale", "hdr_164 " + num(h.hdr_164) + " x hdr_176 " + num(h.hdr_176) + " x hdr_168 " +
                               num(h.hdr_168) + " / " + num(std::int64_t{data_phase_counts(h.phase_res)}) +
                               " (phase_res " + num(std::int64_t{h.phase_res}) + ") x 1e6 = " +
                               (lengths.in_counts ? "no length scale" : num(lengths.per_count) + " per count"));
    out.add("points", num(stats.with_data + stats.without_data) + ": " + num(stats.with_data) + " with data, " +
                          num(stats.without_data) + " \"No Data\"");
    // PhaseStats leaves min, max, mean and rms at 0 when no point has data, so they are printed
    // only when at least one point has data, each followed by the unit.
    if (stats.with_data > 0) {
        const std::string unit = " " + lengths.unit;
        out.add("min", num(stats.min) + unit);
        out.add("max", num(stats.max) + unit);
        out.add("mean", num(stats.mean) + unit);
        out.add("rms", num(stats.rms) + unit + " (about the mean)");
    }
    return out.text();
}
