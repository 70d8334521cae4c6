// Reading the XYZ text form of a data set.
//
// The header lines are read as 511-character lines and scanned field by field with
// the C library's number rules. The point lines, which are nearly all of a file, are
// parsed in place from one bounded read buffer: memory stays at the phase block plus
// that buffer whatever the size of the file.
//
// Decisions beyond the format's own rules, all reported as ERR_CORRUPT_DATA_FILE with
// the usual line diagnostic (never a store outside the block, never a silent drop):
// - a negative phase width or height on line 4 (diagnostic for line 4);
// - a point outside the phase rectangle;
// - a point value that cannot become a count: a phase scale of 0 or not finite, or a
//   quotient that is NaN, infinite or outside the signed 32-bit range;
// - a value text of more than 511 characters (the longest the format allows): it is
//   not cut, since a cut number would be read as another value.
// A file that cannot be opened prints no line diagnostic: no line has been read, and
// the code ERR_CANT_OPEN_FILE says all there is.
//
// A regular file whose remaining bytes cannot hold one point line per element (each
// takes at least 6 bytes: "x y v" and its newline) cannot be read whole, so the
// phase block is not allocated for it: the points are scanned without being stored,
// which ends with the same code and diagnostic the full read would end with. A small
// file that declares 32767 x 32767 points thus costs nothing. Streams of unknown
// size are read the usual way.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/c_boundary.hpp"
#include "core/errors.h"
#include "core/number_text.hpp"
#include "core/print.h"
#include "core/work_pair.hpp"
#include "core/file_primitives.h"
#include "datafiles/text_io.hpp"
#include "datafiles/xyz_file.h"
#include "datafiles/xyz_read_tuning.hpp"
#include "platform/file_handle.hpp"
#include "platform/files.hpp"

namespace {

constexpr std::size_t kHeaderLineMax = 511;    // a 512-byte line buffer
constexpr std::size_t kValueTextMax = 511;     // likewise for a point's value text
constexpr std::size_t kMinReadBuffer = 1u << 10;  // a header line and a point line fit
constexpr std::size_t kMinPointLine = 6;         // "x y v\n"
constexpr int kLastHeaderLine = 13;

// Scans one header line field by field, as sscanf would with the line's pattern;
// count() is the number of values taken before the first mismatch.
class LineScanner {
public:
    explicit LineScanner(const std::string &line) : p_(line.data()), end_(line.data() + line.size()) {}

    // Integers keep their low bits, as the C library stores a long into a short or int.
    void i16(void *field)
    {
        std::int64_t v;
        if (integer(v)) {
            const auto bits = static_cast<std::uint16_t>(static_cast<std::uint64_t>(v));
            std::memcpy(field, &bits, sizeof bits);
        }
    }
    void i32(void *field)
    {
        std::int64_t v;
        if (integer(v)) {
            const auto bits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
            std::memcpy(field, &bits, sizeof bits);
        }
    }
    bool integer(std::int64_t &v)
    {
        if (failed_)
            return false;
        return taken(vx::scan_integer(p_, end_, v));
    }
    void f32(void *field)
    {
        float v;
        if (!failed_ && taken(vx::scan_real(p_, end_, v)))
            std::memcpy(field, &v, sizeof v);
    }
    // A double quote, then exactly width characters as they stand (fewer if the line
    // ends sooner). Blanks may precede the quote only where the pattern has a blank.
    void quoted(char *field, std::size_t width, bool blanks_first)
    {
        if (failed_)
            return;
        if (blanks_first)
            while (p_ < end_ && vx::is_c_space(*p_))
                ++p_;
        if (p_ == end_ || *p_ != '"' || p_ + 1 == end_) {
            failed_ = true;
            return;
        }
        ++p_;
        const std::size_t n = std::min(width, static_cast<std::size_t>(end_ - p_));
        std::memcpy(field, p_, n);
        field[n] = '\0';
        p_ += n;
        ++count_;
    }
    int count() const { return count_; }

private:
    bool taken(const char *next)
    {
        if (next == nullptr) {
            failed_ = true;
            return false;
        }
        p_ = next;
        ++count_;
        return true;
    }

    const char *p_;
    const char *end_;
    int count_ = 0;
    bool failed_ = false;
};

// Scans header line `number` into the records; returns the number of values the
// line must yield and sets `got` to the number it yielded.
int scan_header_line(int number, const std::string &line, data_ident &id, data_header &h,
                     intens_matrix &intens, phase_matrix &phase, int &got)
{
    LineScanner s(line);
    int expected = 0;
    switch (number) {
    case 2:
        s.i16(&id.code), s.i16(&id.num1), s.i16(&id.num2), s.i16(&id.num3);
        s.quoted(id.text, 29, true);
        u_trim(id.text);
        expected = 5;
        break;
    case 3:
        s.i16(&intens.x0), s.i16(&intens.y0), s.i16(&intens.width), s.i16(&intens.height);
        s.i16(&intens.nbuckets), s.i16(&intens.range);
        expected = 6;
        break;
    case 4:
        s.i16(&phase.x0), s.i16(&phase.y0), s.i16(&phase.width), s.i16(&phase.height);
        expected = 4;
        break;
    case 5:
        s.quoted(h.hdr_080, 81, false);
        u_trim(h.hdr_080);
        expected = 1;
        break;
    case 6:
        s.quoted(h.hdr_320, 39, false);
        u_trim(h.hdr_320);
        expected = 1;
        break;
    case 7:
        s.quoted(h.hdr_258, 39, false);
        u_trim(h.hdr_258);
        expected = 1;
        break;
    case 8:
        s.i16(&h.hdr_162), s.f32(&h.hdr_164), s.f32(&h.hdr_168), s.f32(&h.hdr_172);
        s.f32(&h.hdr_176), s.f32(&h.hdr_180), s.f32(&h.hdr_184), s.i32(&h.hdr_076);
        expected = 8;
        break;
    case 9: {
        s.i16(&h.hdr_234), s.i16(&h.hdr_236), s.i16(&h.hdr_238), s.i16(&h.hdr_240);
        // One value shared by two fields: the low 16 bits, and the whole of it when
        // it needs more than 16 bits.
        std::int64_t wide;
        if (s.integer(wide)) {
            const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
            h.hdr_242 = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
            h.hdr_798 = v > 65535 ? v : 0;
        }
        s.i16(&h.hdr_244);
        s.quoted(h.hdr_246, 11, true);
        u_trim(h.hdr_246);
        expected = 7;
        break;
    }
    case 10:
        s.i16(&h.hdr_188), s.i16(&h.hdr_190), s.i16(&h.hdr_192), s.i16(&h.hdr_196);
        s.i16(&h.hdr_194), s.i16(&h.hdr_202), s.f32(&h.hdr_204), s.f32(&h.hdr_498);
        s.i32(&h.hdr_210), s.i32(&h.hdr_214);
        expected = 10;
        break;
    case 11:
        s.i16(&h.phase_res), s.i16(&h.hdr_300), s.i32(&h.hdr_220), s.i16(&h.hdr_224);
        s.f32(&h.hdr_226), s.i16(&h.hdr_230), s.i16(&h.hdr_364), s.i16(&h.hdr_232);
        s.i16(&h.hdr_298);
        expected = 9;
        break;
    case 12:
        s.i16(&h.hdr_302);
        s.quoted(h.hdr_534, 27, true);
        u_trim(h.hdr_534);
        expected = 2;
        break;
    case 13:
        s.f32(&h.hdr_360), s.f32(&h.hdr_198);
        expected = 2;
        break;
    }
    got = s.count();
    return expected;
}

// One point line as "%d %d %511[^\n]" takes it: white space (newlines included) may
// stand before and between the three items.
struct PointText {
    std::int64_t x = 0;
    std::int64_t y = 0;
    const char *text = nullptr;
    std::size_t length = 0;
    const char *next = nullptr;
};

enum class PointScan { ok, need_more, no_match, text_too_long };

PointScan scan_integer_item(const char *&p, const char *end, bool at_eof, std::int64_t &v)
{
    while (p < end && vx::is_c_space(*p))
        ++p;
    if (p == end)
        return at_eof ? PointScan::no_match : PointScan::need_more;
    const char *next = vx::scan_integer(p, end, v);
    if (next == nullptr)
        return !at_eof && end - p < 2 ? PointScan::need_more : PointScan::no_match;
    if (next == end && !at_eof)
        return PointScan::need_more;  // the digits may go on
    p = next;
    return PointScan::ok;
}

PointScan scan_point(const char *p, const char *end, bool at_eof, PointText &pt)
{
    PointScan r = scan_integer_item(p, end, at_eof, pt.x);
    if (r != PointScan::ok)
        return r;
    if ((r = scan_integer_item(p, end, at_eof, pt.y)) != PointScan::ok)
        return r;
    while (p < end && vx::is_c_space(*p))
        ++p;
    if (p == end)
        return at_eof ? PointScan::no_match : PointScan::need_more;
    const std::size_t available = static_cast<std::size_t>(end - p);
    const auto *nl = static_cast<const char *>(std::memchr(p, '\n', std::min(available, kValueTextMax + 1)));
    std::size_t length;
    if (nl != nullptr)
        length = static_cast<std::size_t>(nl - p);
    else if (available > kValueTextMax)
        return PointScan::text_too_long;
    else if (!at_eof)
        return PointScan::need_more;
    else
        length = available;
    pt.text = p;
    pt.length = length;
    pt.next = p + length;
    return PointScan::ok;
}

constexpr char kNoData[] = "No Data";

// The read buffer (it bounds a point line's length too) and the smallest run of
// lines worth a second thread; see datafiles/xyz_read_tuning.hpp.
struct ReaderState {
    vx::XyzReadTuning tuning;
};

ReaderState g_reader;

// A value text's leading number, as strtod reads it (0 when there is none). Plain
// decimals of up to 19 digits without exponent, which is what writers produce, take
// a short exact path: when the digits fit in 53 bits and there are at most 22
// decimals, one correctly rounded division gives strtod's own result.
// The number at p as a plain decimal, when it is one: sign, up to 19 digits with at
// most one point, no exponent; *next is set behind it. False for anything else.
// When the digits fit in 53 bits and there are at most 22 decimals, one correctly
// rounded division gives exactly what strtod gives.
bool plain_decimal(const char *p, const char *end, double &value, const char **next)
{
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char *q = p;
    bool negative = false;
    if (q < end && (*q == '-' || *q == '+'))
        negative = *q++ == '-';
    // Digits beyond the 19th would overflow: such numbers are not plain.
    std::uint64_t digits = 0;
    const char *first = q;
    for (unsigned d; q < end && (d = static_cast<unsigned char>(*q) - '0') < 10; ++q)
        digits = digits * 10 + d;
    std::ptrdiff_t decimals = 0;
    const bool point = q < end && *q == '.';
    if (point) {
        const char *fraction = ++q;
        for (unsigned d; q < end && (d = static_cast<unsigned char>(*q) - '0') < 10; ++q)
            digits = digits * 10 + d;
        decimals = q - fraction;
    }
    const std::ptrdiff_t count = q - first - (point ? 1 : 0);
    const bool plain = count > 0 && count <= 19 &&
                       (q == end || (*q != 'e' && *q != 'E' && *q != 'x' && *q != 'X' && *q != '.'));
    if (!plain || digits > (std::uint64_t{1} << 53) || decimals > 22)
        return false;
    const double v = static_cast<double>(digits) / kPow10[decimals];
    value = negative ? -v : v;
    *next = q;
    return true;
}

// A value text's leading number, as strtod reads it (0 when there is none).
double leading_number(const char *p, const char *end)
{
    double value = 0;
    const char *next;
    if (!plain_decimal(p, end, value, &next))
        vx::scan_real(p, end, value);
    return value;
}

// Where point values go: the phase block, its rectangle and the phase scale.
struct PointTarget {
    std::int32_t *data;
    std::int64_t x0, y0, width, height;
    double scale;

    // The element index of point (x, y), or ERR_CORRUPT_DATA_FILE outside the
    // rectangle. Coordinates are ints, as "%d" stores them.
    int locate(std::int64_t x_text, std::int64_t y_text, std::int64_t &index) const
    {
        const std::int64_t col = static_cast<std::int32_t>(static_cast<std::uint32_t>(x_text)) - x0;
        const std::int64_t row = static_cast<std::int32_t>(static_cast<std::uint32_t>(y_text)) - y0;
        if (col < 0 || col >= width || row < 0 || row >= height)
            return ERR_CORRUPT_DATA_FILE;
        index = row * width + col;
        return 0;
    }

    // The count a length stands for, rounded half away from zero, or
    // ERR_CORRUPT_DATA_FILE when it is no 32-bit count.
    int count_of(double length, std::int32_t &count) const
    {
        const double counts = length / scale;
        if (!std::isfinite(scale) || scale == 0 || !std::isfinite(counts))
            return ERR_CORRUPT_DATA_FILE;
        // Half away from zero: +0.5 above zero, -0.5 otherwise. The sign's copy gives
        // the same integer for 0 and -0 and needs no branch on data that changes sign
        // from one point to the next.
        const double rounded = std::trunc(counts + std::copysign(0.5, counts));
        if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
            return ERR_CORRUPT_DATA_FILE;
        count = static_cast<std::int32_t>(rounded);
        return 0;
    }

    // Turns one point into the element index and count it sets (index -1: a point
    // without data, nothing to store), or an error code.
    int convert(std::int64_t x_text, std::int64_t y_text, const char *text, std::size_t length,
                std::int64_t &index, std::int32_t &count) const
    {
        if (const int rc = locate(x_text, y_text, index); rc != 0)
            return rc;
        if (length == sizeof kNoData - 1 && std::memcmp(text, kNoData, length) == 0) {
            index = -1;
            return 0;
        }
        return count_of(leading_number(text, text + length), count);
    }
};

// Up to nine digits, optionally signed, followed by a blank: the coordinates of a
// plain point line. Anything else is left to the general scanner.
const char *short_integer(const char *p, std::int64_t &v)
{
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    std::int64_t n = 0;
    const char *first = p;
    while (*p >= '0' && *p <= '9' && p - first < 9)
        n = n * 10 + (*p++ - '0');
    if (p == first || (*p != ' ' && *p != '\t'))
        return nullptr;
    v = negative ? -n : n;
    return p;
}

const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Plain point lines: "x y value" on one line each, storable as they stand. Parses
// whole lines of [p, end) (end follows a newline) until limit points or the first
// line that is not plain or not storable, which the general scanner then reads (and
// reports, if it is wrong). sink(index, count) receives each point in order, index
// -1 for a point without data. Returns the end of the last line taken.
template <typename Sink>
const char *scan_plain_lines(const PointTarget &target, const char *p, const char *end, std::int64_t limit,
                             std::int64_t &taken, Sink &&sink)
{
    taken = 0;
    while (p < end && taken < limit) {
        const char *q = skip_blanks(p);
        std::int64_t x, y;
        if (!(q = short_integer(q, x)) || !(q = short_integer(skip_blanks(q), y)))
            break;
        q = skip_blanks(q);
        std::int64_t index;
        std::int32_t count = 0;
        double length;
        const char *nl;
        // The usual line: a plain decimal that ends the line.
        if (plain_decimal(q, end, length, &nl) && *nl == '\n') {
            if (target.locate(x, y, index) != 0 || target.count_of(length, count) != 0)
                break;
        } else {
            nl = static_cast<const char *>(std::memchr(q, '\n', std::min<std::size_t>(static_cast<std::size_t>(end - q), kValueTextMax + 1)));
            if (nl == nullptr || nl == q || vx::is_c_space(*q) ||
                target.convert(x, y, q, static_cast<std::size_t>(nl - q), index, count) != 0)
                break;
        }
        sink(index, count);
        ++taken;
        p = nl + 1;
    }
    return p;
}

// One general point, as "%d %d %511[^\n]" scans it, over as many refills as it needs.
int scan_general_point(vx::TextInput &in, const PointTarget &target, std::int64_t &index, std::int32_t &count)
{
    if (!in.skip_space())
        return ERR_CANT_READ_FILE;
    PointText pt;
    PointScan r;
    while ((r = scan_point(in.pos, in.end, in.at_eof(), pt)) == PointScan::need_more) {
        if (!in.refill()) {
            r = PointScan::no_match;  // a point line longer than the read buffer
            break;
        }
    }
    if (r == PointScan::no_match)
        return ERR_CANT_READ_FILE;
    if (r == PointScan::text_too_long)
        return ERR_CORRUPT_DATA_FILE;
    in.pos = pt.next;
    return target.convert(pt.x, pt.y, pt.text, pt.length, index, count);
}

// A point of the second half, kept for storing in order: an element index (a
// phase block has fewer than 2^31 elements) or -1 for a point without data.
struct LaterPoint {
    std::int32_t index;
    std::int32_t count;
};

// The plain lines of [p, end), at most limit points, stored in file order. Large runs
// are split at a line end when `split` is set: the first half is stored as it is
// parsed, the second half is parsed on another thread into a list and stored
// afterwards, so that a later line for the same point still wins. When the first
// half stops early, the second half's work is lost and `split` is cleared.
// Returns the end of the last line taken.
const char *read_plain_lines(const PointTarget &target, const char *p, const char *end, std::int64_t limit,
                             std::int64_t &taken, std::vector<LaterPoint> &later, bool &split_worth_it)
{
    auto store = [&target](std::int64_t index, std::int32_t count) {
        if (index >= 0 && target.data != nullptr)
            target.data[index] = count;
    };
    const std::size_t size = static_cast<std::size_t>(end - p);
    const char *split = nullptr;
    if (split_worth_it && size >= g_reader.tuning.split_min_bytes)
        split = static_cast<const char *>(std::memchr(p + size / 2, '\n', size - size / 2));
    if (split == nullptr || split + 1 == end)
        return scan_plain_lines(target, p, end, limit, taken, store);

    const char *second = split + 1;
    std::int64_t first_taken = 0, second_taken = 0;
    const char *first_end = nullptr, *second_end = nullptr;
    // Room for every line the second half can hold (a point line has at least six
    // characters), taken here so that the helper thread never allocates.
    later.clear();
    later.reserve(static_cast<std::size_t>(end - second) / 6 + 1);
    vx::run_pair([&] { first_end = scan_plain_lines(target, p, second, limit, first_taken, store); },
                 [&] {
                     second_end = scan_plain_lines(target, second, end, limit, second_taken,
                                                   [&later](std::int64_t index, std::int32_t count) {
                                                       later.push_back({static_cast<std::int32_t>(index), count});
                                                   });
                 });
    taken = first_taken;
    if (first_end != second || first_taken == limit) {
        split_worth_it = false;  // the second half does not follow on from the first
        return first_end;
    }
    const std::int64_t use = std::min(second_taken, limit - first_taken);
    for (std::size_t i = 0; i < static_cast<std::size_t>(use); ++i)
        store(later[i].index, later[i].count);
    taken += use;
    if (use == second_taken)
        return second_end;
    const char *q = second;  // one plain point per line
    for (std::int64_t i = 0; i < use; ++i)
        q = static_cast<const char *>(std::memchr(q, '\n', static_cast<std::size_t>(end - q))) + 1;
    return q;
}

class Reader {
public:
    Reader(data_ident &id, data_header &h, intens_matrix &intens, phase_matrix &phase)
        : id_(id), h_(h), intens_(intens), phase_(phase)
    {
    }

    int read(std::FILE *f)
    {
        vx::TextInput in(f, std::max(g_reader.tuning.buffer_bytes, kMinReadBuffer));
        if (!in.usable())
            return fail(ERR_NO_MEM);

        std::string line;
        line_ = 1;
        if (!in.read_line(line, kHeaderLineMax))
            return fail(in.read_error() ? ERR_CANT_READ_FILE : ERR_PREMATURE_EOF);
        if (line != XYZ_MAGIC_LINE)
            return fail(ERR_NOT_A_DATA_FILE);
        for (line_ = 2; line_ <= kLastHeaderLine; ++line_) {
            if (!in.read_line(line, kHeaderLineMax))
                return fail(in.read_error() ? ERR_CANT_READ_FILE : ERR_PREMATURE_EOF);
            int got = 0;
            if (scan_header_line(line_, line, id_, h_, intens_, phase_, got) > got)
                return fail(ERR_CORRUPT_DATA_FILE);
            if (line_ == 4 && (phase_.width < 0 || phase_.height < 0))
                return fail(ERR_CORRUPT_DATA_FILE);
        }
        line_ = kLastHeaderLine;

        if (!in.read_line(line, 2) || line[0] != '#') {
            u_print_hook()("-***- Error reading header data -***-\n");
            return ERR_CANT_READ_FILE;
        }
        intens_matrix_init(&intens_);

        if (const int rc = read_points(in, f); rc != 0)
            return fail(rc);

        if (!in.skip_space() || *in.pos != '#') {
            u_print_hook()("-***- Error reading phase data -***-\n");
            return ERR_CANT_READ_FILE;
        }
        return 0;
    }

private:
    // True when f is a regular file whose unread bytes are too few for n point lines.
    static bool too_short_for(std::FILE *f, const vx::TextInput &in, std::int64_t n)
    {
        const std::optional<std::uint64_t> size = vx::platform::regular_file_size(f);
        const long position = std::ftell(f);
        if (!size || position < 0 || static_cast<std::uint64_t>(position) > *size)
            return false;
        const std::uint64_t unread = *size - static_cast<std::uint64_t>(position) + in.buffered();
        return unread / kMinPointLine < static_cast<std::uint64_t>(n);
    }

    int read_points(vx::TextInput &in, std::FILE *f)
    {
        const std::int64_t n = std::int64_t{phase_.width} * phase_.height;
        if (n <= 0)
            return 0;
        // Without a block the points are only scanned; the read fails in any case.
        const bool scan_only = too_short_for(f, in, n);
        if (!scan_only) {
            if (const int rc = phase_matrix_alloc(&phase_); rc != 0)
                return rc;
            std::fill_n(phase_.data, n, PHASE_NO_DATA);
        }

        // The scale in single precision first, then widened: files have always
        // been read this way, and counts must come back as they were stored.
        const float factors = h_.hdr_164 * h_.hdr_176 * h_.hdr_168;
        const PointTarget target{phase_.data, phase_.x0, phase_.y0, phase_.width, phase_.height,
                                 static_cast<double>(factors) / data_phase_counts(h_.phase_res) * 1000000.0};

        std::vector<LaterPoint> later;
        unsigned long split_off_in = ~0ul;  // the buffer generation where splitting failed
        for (std::int64_t done = 0; done < n;) {
            // Whole plain lines in the buffer go the fast way...
            if (!in.skip_space())
                return ERR_CANT_READ_FILE;
            const char *last_nl = in.end;
            while (last_nl > in.pos && last_nl[-1] != '\n')
                --last_nl;
            std::int64_t taken = 0;
            if (last_nl > in.pos) {
                bool split = split_off_in != in.generation();
                in.pos = read_plain_lines(target, in.pos, last_nl, n - done, taken, later, split);
                if (!split)
                    split_off_in = in.generation();
                done += taken;
            }
            // ...anything else, and what spans a refill, the general way.
            if (taken == 0 && done < n) {
                std::int64_t index;
                std::int32_t count;
                if (const int rc = scan_general_point(in, target, index, count); rc != 0)
                    return rc;
                if (index >= 0 && phase_.data != nullptr)
                    phase_.data[index] = count;
                ++done;
            }
        }
        // The file grew while it was read: its points were scanned, not stored.
        if (scan_only)
            return ERR_CANT_READ_FILE;
        return 0;
    }

    int fail(int code)
    {
        u_print_hook()("-***- Error in Line %d -***-\n", line_);
        intens_matrix_free(&intens_);
        phase_matrix_free(&phase_);
        return code;
    }

    data_ident &id_;
    data_header &h_;
    intens_matrix &intens_;
    phase_matrix &phase_;
    int line_ = 0;
};


}  // namespace

vx::XyzReadTuning vx::xyz_read_tuning() noexcept
{
    return g_reader.tuning;
}

void vx::set_xyz_read_tuning(const XyzReadTuning &tuning) noexcept
{
    g_reader.tuning = tuning;
}

extern "C" int xyz_read_file(const char *path, data_ident *ident, data_header *header,
                             intens_matrix *intens, phase_matrix *phase)
{
    if (ident == nullptr || header == nullptr || intens == nullptr || phase == nullptr)
        return ERR_INVALID_PARAM;
    std::memset(ident, 0, sizeof *ident);
    std::memset(header, 0, sizeof *header);
    intens_matrix_init(intens);
    phase_matrix_init(phase);

    if (path == nullptr)
        return ERR_INVALID_PARAM;
    vx::platform::FileHandle f = vx::platform::open_file_handle(path, "rb");
    if (!f)
        return ERR_CANT_OPEN_FILE;
    return vx::guarded([&] { return Reader(*ident, *header, *intens, *phase).read(f.get()); });
}
