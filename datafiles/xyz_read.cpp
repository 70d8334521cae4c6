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
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/c_boundary.hpp"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/number_text.hpp"
#include "core/print.h"
#include "core/work_pair.hpp"
#include "core/file_primitives.h"
#include "datafiles/phase_progress.hpp"
#include "datafiles/text_io.hpp"
#include "datafiles/xyz_file.h"
#include "datafiles/xyz_read_tuning.hpp"
#include "platform/file_handle.hpp"
#include "platform/files.hpp"
#include "platform/page_advice.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
// GCC and Clang build further forms of the usual line's loop, for processors with
// the supplemental SSE3 instructions and for those with AVX2; the newest the
// processor has is chosen when a read starts.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define VEXA_X86_LOOP_FORMS 1
#include <tmmintrin.h>
#else
#define VEXA_X86_LOOP_FORMS 0
#endif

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

// The value text at p: the rest of the line without its line end (LF, or CR LF as
// text mode reads it). At most kValueTextMax characters.
PointScan scan_value_text(const char *p, const char *end, bool at_eof, std::size_t &length)
{
    const std::size_t available = static_cast<std::size_t>(end - p);
    // kValueTextMax characters may be followed by CR LF: two bytes more to look at.
    const auto *nl = static_cast<const char *>(std::memchr(p, '\n', std::min(available, kValueTextMax + 2)));
    if (nl != nullptr) {
        length = static_cast<std::size_t>(nl - p) - (nl > p && nl[-1] == '\r' ? 1 : 0);
        return length > kValueTextMax ? PointScan::text_too_long : PointScan::ok;
    }
    // A CR just read may be the first half of a CR LF that ends a text of exactly
    // kValueTextMax characters.
    if (available > kValueTextMax + 1 || (available == kValueTextMax + 1 && (at_eof || p[kValueTextMax] != '\r')))
        return PointScan::text_too_long;
    if (!at_eof)
        return PointScan::need_more;
    length = available;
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
    std::size_t length = 0;
    if ((r = scan_value_text(p, end, at_eof, length)) != PointScan::ok)
        return r;
    pt.text = p;
    pt.length = length;
    pt.next = p + length;
    return PointScan::ok;
}

constexpr char kNoData[] = "No Data";

// The read buffer (it bounds a point line's length too), the reads, and the share
// of text the second thread takes; see datafiles/xyz_read_tuning.hpp.
struct ReaderState {
    vx::XyzReadTuning tuning;
};

ReaderState g_reader;

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal number: its digits as one integer, how many of them follow the
// point, and its sign.
struct Decimal {
    std::uint64_t digits = 0;
    unsigned decimals = 0;
    bool negative = false;

    // When the digits fit in 53 bits and there are at most 22 decimals, one
    // correctly rounded division gives exactly what strtod gives.
    double value() const
    {
        const double v = static_cast<double>(digits) / kPow10[decimals];
        return negative ? -v : v;
    }
};

// The number at p as a plain decimal, when it is one: sign, up to 19 digits with at
// most one point, no exponent, its digits within 53 bits and at most 22 decimals;
// *next is set behind it. False for anything else.
bool plain_decimal(const char *p, const char *end, Decimal &value, const char **next)
{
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
    value = {digits, static_cast<unsigned>(decimals), negative};
    *next = q;
    return true;
}

// A value text's leading number, as strtod reads it (0 when there is none).
double leading_number(const char *p, const char *end)
{
    Decimal plain;
    const char *next;
    if (plain_decimal(p, end, plain, &next))
        return plain.value();
    double value = 0;
    vx::scan_real(p, end, value);
    return value;
}

// What a point line's value text is, when it is one of the two shapes writers
// produce and it ends its line: a plain decimal (its value) or "No Data". nl is
// set to the line's LF for those two.
enum class Quick { other, number, no_data };

#if defined(__GNUC__)
#define VEXA_INLINE inline __attribute__((always_inline))
#else
#define VEXA_INLINE inline
#endif

#if defined(__SSE2__) || defined(_M_X64)
// The digits of a plain decimal that ends before last, as one integer: the 16
// bytes before last, their integer digits moved up one byte over the point (a
// second load one byte earlier), those ahead of the count digits cleared, then
// the digits folded pairwise in three steps (2, 4, 8 digits a lane). moved is the
// number of leading bytes of the 16 taken from one byte earlier: 16 less the
// decimals with a point, 0 without. Needs 17 readable bytes before last.
VEXA_INLINE std::uint64_t fold_digits(const char *last, unsigned moved, unsigned count)
{
    // 16 set bytes between 16 clear ones: the 16 bytes at offset k have their
    // last k set, those at offset 32 - k their first k.
    alignas(16) static constexpr unsigned char kMasks[48] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    const auto *text = reinterpret_cast<const __m128i *>(last - 16);
    const auto *earlier = reinterpret_cast<const __m128i *>(last - 17);
    // Bytes before the point's place come from one byte earlier.
    const __m128i shifted = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kMasks + 32 - moved));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kMasks + count));
    __m128i d = _mm_or_si128(_mm_andnot_si128(shifted, _mm_loadu_si128(text)),
                             _mm_and_si128(shifted, _mm_loadu_si128(earlier)));
    d = _mm_and_si128(_mm_sub_epi8(d, _mm_set1_epi8('0')), keep);
    // Byte 2k is the higher digit of pair k.
    const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
                                        _mm_srli_epi16(d, 8));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(100 | (1 << 16)));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(10000 | (1 << 16)));
    std::uint64_t both;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(&both), eights);
    return (both & 0xFFFFFFFFu) * 100000000u + (both >> 32);
}

// The shape of the value from 16 bytes at once: where the line ends, which bytes
// are digits, where the point is. Needs 16 readable bytes at q and 17 before it.
// Values that end their line within those 16 bytes are taken; the rest go the
// scalar way, which gives the same value for every text this one takes.
VEXA_INLINE Quick quick_value(const char *q, const char *, Decimal &value, const char *&nl)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    if (lf == 0)
        return Quick::other;
    auto length = static_cast<unsigned>(std::countr_zero(lf));
    nl = q + length;
    if (length > 0 && q[length - 1] == '\r')
        --length;
    if (q[0] == 'N')
        return length == sizeof kNoData - 1 && std::memcmp(q, kNoData, length) == 0 ? Quick::no_data : Quick::other;
    const unsigned sign = q[0] == '-' ? 1u : 0u;
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const auto digit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
    const auto dot = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    const unsigned span = ((1u << length) - 1u) & ~sign;
    const unsigned point = dot & span;
    if (((digit | point) & span) != span || (point & (point - 1)) != 0)
        return Quick::other;
    // At most 15 characters before the line end: at most 15 digits, exact in a
    // double.
    const unsigned int_end = point != 0 ? static_cast<unsigned>(std::countr_zero(point)) : length;
    const unsigned fraction_digits = point != 0 ? length - int_end - 1 : 0;
    const unsigned count = length - sign - (point != 0 ? 1 : 0);
    if (count == 0)
        return Quick::other;
    value.digits = fold_digits(q + length, point != 0 ? 16 - fraction_digits : 0, count);
    value.decimals = fraction_digits;
    value.negative = sign != 0;
    return Quick::number;
}
#else
// The portable path: the scalar decimal reader, then the line end.
inline Quick quick_value(const char *q, const char *end, Decimal &value, const char *&nl)
{
    const char *after;
    if (plain_decimal(q, end, value, &after)) {
        if (after < end && *after == '\r')
            ++after;
        if (after < end && *after == '\n') {
            nl = after;
            return Quick::number;
        }
        return Quick::other;
    }
    const std::size_t n = sizeof kNoData - 1;
    if (static_cast<std::size_t>(end - q) > n && std::memcmp(q, kNoData, n) == 0) {
        const char *after_text = q + n + (q[n] == '\r' ? 1 : 0);
        if (after_text < end && *after_text == '\n') {
            nl = after_text;
            return Quick::no_data;
        }
    }
    return Quick::other;
}
#endif

class NextPoint;
struct PointTarget;
// Reads the usual lines of a buffer (see usual_lines).
using UsualLines = const char *(*)(NextPoint &, const PointTarget &, const char *, const char *, const char *,
                                   std::int64_t, std::int32_t *, std::int64_t &);

// Where point values go: the phase block, its rectangle and the phase scale; and
// the loop that reads the usual lines on this processor. Both threads read it for
// every line, so it keeps to cache lines of its own, which no thread writes.
struct alignas(64) PointTarget {
    std::int32_t *data;
    std::int64_t x0, y0, width, height;
    double scale;  // NaN when the header's is 0 or not finite: then no length is a count
    // 1 / (10^k scale) for a plain decimal with k decimals; NaN where it would not
    // be a normal number (then such values take the divisions).
    double inverse[std::size(kPow10)];
#if defined(__SSE2__) || defined(_M_X64)
    // For up to 15 digits taken as two runs of 8 (high, low) and a sign (1:
    // minus): {10^8 inverse[k], inverse[k]}, negated for the minus sign.
    alignas(16) double halves[2][16][2];
#endif
    UsualLines usual_lines;

    PointTarget(std::int32_t *block, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, double s,
                UsualLines usual)
        : data(block), x0(x), y0(y), width(w), height(h), scale(s), usual_lines(usual)
    {
        constexpr double kTiny = std::numeric_limits<double>::min();
        for (std::size_t k = 0; k < std::size(kPow10); ++k) {
            const double unit = kPow10[k] * scale, r = 1 / unit;
            const bool normal = std::fabs(unit) >= kTiny && std::fabs(r) >= kTiny && std::isfinite(unit) &&
                                std::isfinite(r);
            inverse[k] = normal ? r : std::numeric_limits<double>::quiet_NaN();
        }
#if defined(__SSE2__) || defined(_M_X64)
        for (std::size_t k = 0; k < 16; ++k)
            for (std::size_t minus = 0; minus < 2; ++minus) {
                const double r = minus != 0 ? -inverse[k] : inverse[k];
                halves[minus][k][0] = 1e8 * r;
                halves[minus][k][1] = r;
            }
#endif
    }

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
        // Half away from zero: +0.5 above zero, -0.5 otherwise, then cut toward
        // zero, which the conversion to an integer does. The sign's copy gives the
        // same integer for 0 and -0 and needs no branch on data that changes sign
        // from one point to the next. Whatever is cut to a 32-bit count lies
        // strictly between -2^31 - 1 and 2^31; NaN lies nowhere.
        const double counts = length / scale;
        const double shifted = counts + std::copysign(0.5, counts);
        if (!(shifted > -2147483649.0 && shifted < 2147483648.0))
            return ERR_CORRUPT_DATA_FILE;
        count = static_cast<std::int32_t>(shifted);
        return 0;
    }

    // The count of a plain decimal, as count_of(value.value()) gives it, mostly
    // without its two divisions: one multiplication by 1 / (10^k scale) is within
    // 5 units in the last place of the quotient the divisions give (a relative
    // 2^-50: less than 2^-19 of a count below 2^31). So where the product lies
    // farther than 2^-14 from a half count, both ways round to the same count.
    // Only values that close to a half count, beyond the quick counts' limit, or
    // with a scale that has no usable inverse take the divisions.
    VEXA_INLINE int count_of(const Decimal &value, std::int32_t &count) const
    {
        const auto digits = static_cast<std::int64_t>(value.digits);  // within 2^53
        return count_quickly(value.negative ? -digits : digits, value.decimals, count)
                   ? 0
                   : count_of(value.value(), count);
    }

    // The count of a plain decimal's digits (signed) with decimals decimals, by
    // the one multiplication alone: false where count_of needs the divisions.
    VEXA_INLINE bool count_quickly(std::int64_t digits, unsigned decimals, std::int32_t &count) const
    {
        return round_quickly(static_cast<double>(digits) * inverse[decimals], count);
    }

    // Adding 1.5 * 2^52 rounds a product to a whole number in the low bits of the
    // sum; the product must lie closer to it than 1/2 - 2^-14, and then rounding
    // half away from zero gives the same count. Quick counts lie within
    // +-kQuickLimit: never PHASE_NO_DATA, which a count may be only the long way.
    static constexpr double kQuickMargin = 1.0 / (1 << 14), kRound = 6755399441055744.0;  // 1.5 * 2^52
    static constexpr double kQuickLimit = PHASE_NO_DATA - 0.5;
    static VEXA_INLINE bool round_quickly(double product, std::int32_t &count)
    {
        const double rounded = product + kRound;
        if (!(std::fabs(product) < kQuickLimit && std::fabs(product - (rounded - kRound)) < 0.5 - kQuickMargin))
            return false;  // also NaN
        count = static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(rounded));
        return true;
    }

#if defined(__SSE2__) || defined(_M_X64)
    // count_quickly for digits given as two 32-bit lanes, the high 8 digits and
    // the low 8: each lane times its part of the inverse, then the two added.
    // Against the one product that is two roundings more (half a unit in the last
    // place each): with the inverse's two and the divisions' two, still within
    // the 5 units above.
    VEXA_INLINE bool count_quickly(__m128i high_low, unsigned minus, unsigned decimals, std::int32_t &count) const
    {
        const __m128d parts = _mm_mul_pd(_mm_cvtepi32_pd(high_low), _mm_load_pd(halves[minus][decimals]));
        return round_quickly(_mm_cvtsd_f64(_mm_add_sd(parts, _mm_unpackhi_pd(parts, parts))), count);
    }
#endif

    // Turns one point into the element index and the count it sets (no_data: a
    // point without data, nothing to store), or an error code.
    int convert(std::int64_t x_text, std::int64_t y_text, const char *text, std::size_t length,
                std::int64_t &index, std::int32_t &count, bool &no_data) const
    {
        if (const int rc = locate(x_text, y_text, index); rc != 0)
            return rc;
        no_data = length == sizeof kNoData - 1 && std::memcmp(text, kNoData, length) == 0;
        return no_data ? 0 : count_of(leading_number(text, text + length), count);
    }
};

#if defined(__SSE2__) || defined(_M_X64)
// The shape of the usual value text at q, from its 16 bytes: a plain decimal of
// at most 15 characters with an optional minus sign and one point, running to the
// first byte that is no digit, point or leading minus, which must be the line's
// LF. Every form of the usual-line loop reads its values' shapes here.
struct ValueShape {
    __m128i digits;       // the text's digit values, every other byte cleared
    unsigned lf;          // the LF bytes
    unsigned length;      // of the text
    unsigned point;       // the point's byte, if any
    unsigned sign;        // 1 for a leading minus
    bool usual;
};

VEXA_INLINE ValueShape value_shape(const char *q)
{
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    const __m128i d = _mm_sub_epi8(text, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const auto digit = static_cast<unsigned>(_mm_movemask_epi8(is_digit));
    const auto dot = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_set1_epi8('.'))));
    ValueShape v;
    v.digits = _mm_and_si128(d, is_digit);
    v.lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_set1_epi8('\n'))));
    v.sign = q[0] == '-' ? 1u : 0u;
    v.length = static_cast<unsigned>(std::countr_zero(~(digit | dot | v.sign) | (1u << 15)));
    const unsigned span = (1u << v.length) - 1u;
    v.point = dot & span;
    v.usual = ((v.lf >> v.length) & 1u) != 0 && (v.point & (v.point - 1)) == 0 && (digit & span) != 0;
    return v;
}

// The count of the usual value text at q (see value_shape); nl is set to its LF
// (the next line's start is taken from the LF's own mask: the shorter way from one
// line to the next, whose steps cannot overlap). False for anything else (CR LF
// line ends, "No Data", other numbers, counts that need the divisions): such
// lines are read the long way.
VEXA_INLINE bool usual_count(const PointTarget &target, const char *q, const char *, std::int32_t &count,
                             const char *&nl)
{
    const ValueShape v = value_shape(q);
    if (!v.usual)
        return false;
    nl = q + std::countr_zero(v.lf);
    const unsigned decimals = v.point != 0 ? v.length - 1 - static_cast<unsigned>(std::countr_zero(v.point)) : 0;
    const auto digits = static_cast<std::int64_t>(
        fold_digits(q + v.length, v.point != 0 ? 16 - decimals : 0, v.length - v.sign - (v.point != 0 ? 1 : 0)));
    return target.count_quickly(v.sign != 0 ? -digits : digits, decimals, count);
}
#else
inline bool usual_count(const PointTarget &target, const char *q, const char *end, std::int32_t &count,
                        const char *&nl)
{
    Decimal value;
    if (quick_value(q, end, value, nl) != Quick::number || nl[-1] == '\r')
        return false;
    const auto digits = static_cast<std::int64_t>(value.digits);
    return target.count_quickly(value.negative ? -digits : digits, value.decimals, count);
}
#endif

// The text the next line is expected to begin with: "x y " for the point after the
// last one read, as writers write the points, in order. A line that begins with it
// names that point, which saves reading the two numbers; any other line is read
// the long way and the expectation follows it.
class alignas(64) NextPoint {  // each thread's own, written for every run of lines
public:
    explicit NextPoint(const PointTarget &target)
        : width_(target.width), x0_(target.x0), y0_(target.y0), count_(target.width * target.height)
    {
    }

    // Expects nothing until follow().
    void forget() { valid_ = false; }
    // Expects the point after element index.
    void follow(std::int64_t index)
    {
        index_ = index + 1;
        col_ = index % width_ + 1;
        if (col_ == width_)
            col_ = 0;
        write_text();
    }
    VEXA_INLINE bool matches(const char *p) const
    {
        std::uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        return valid_ && (((a ^ want_a_) & keep_a_) | ((b ^ want_b_) & keep_b_)) == 0;
    }
    unsigned length() const { return length_; }
    std::int64_t index() const { return index_; }

    // The expected text of the next lines of a row while x counts up in its last
    // two digits only: count is how many lines, the expected one first (0 when
    // nothing is expected). Each line's text is the one before with step added to
    // its first word, except after every tenth line from the first_carry-th on,
    // where x's last digit goes from 9 back to 0 and the digit before it up: carry
    // is added instead.
    struct Run {
        std::uint64_t want_a, want_b, keep_a, keep_b, step, carry;
        unsigned length;
        std::int64_t count, first_carry;
    };
    VEXA_INLINE Run run() const
    {
        const std::uint64_t step = valid_ ? std::uint64_t{1} << (8 * (x_length_ - 1)) : 0;
        Run r{want_a_, want_b_, keep_a_, keep_b_, step, (step >> 8) - 9 * step, length_, valid_ ? 1 : 0, 0};
        // In place only while x is positive (no sign) on a little-endian machine
        // (byte k of the text is byte k of the word).
        if (valid_ && x0_ + col_ + 1 > 0 && std::endian::native == std::endian::little) {
            r.first_carry = '9' - last_x_digit_ + 1;
            std::int64_t lines = r.first_carry;
            if (x_length_ >= 2) {
                const auto tens = static_cast<char>(want_a_ >> (8 * (x_length_ - 2)));
                if (tens >= '0' && tens < '9')
                    lines += 10 * ('9' - tens);
            }
            r.count = std::min<std::int64_t>(width_ - col_, lines);
        }
        return r;
    }
    // The first taken lines of run() were read: expect the one after them.
    void took(std::int64_t taken)
    {
        if (taken > 0)
            follow(index_ + taken - 1);
    }
    // The expected point was read: expect the one after it.
    VEXA_INLINE void advance()
    {
        ++index_;
        // Within a row x counts up by one, in place: its last digit goes up, as
        // long as it is not a 9 and x has no sign. (Byte k of the text is byte k of
        // the word on a little-endian machine.)
        if (++col_ != width_ && x0_ + col_ > 0 && last_x_digit_ != '9' &&
            std::endian::native == std::endian::little) {
            ++last_x_digit_;
            want_a_ += std::uint64_t{1} << (8 * (x_length_ - 1));
            return;
        }
        if (col_ == width_) {
            col_ = 0;
        } else if (x0_ + col_ > 0 && std::endian::native == std::endian::little) {
            // Trailing 9s become 0s and the digit before them goes up, unless x
            // gains a digit.
            char text[8];
            std::memcpy(text, &want_a_, 8);
            unsigned k = x_length_ - 1;
            while (k > 0 && text[k] == '9')
                text[k--] = '0';
            if (text[k] != '9') {
                ++text[k];
                std::memcpy(&want_a_, text, 8);
                last_x_digit_ = text[x_length_ - 1];
                return;
            }
        }
        write_text();
    }

private:
    void write_text()
    {
        valid_ = index_ < count_;
        if (!valid_)
            return;
        char text[32] = {};  // "x y " is at most 14 characters: 16-bit coordinates
        char *p = vx::format_integer(text, x0_ + col_);
        x_length_ = static_cast<unsigned>(p - text);
        last_x_digit_ = p[-1];
        *p++ = ' ';
        p = vx::format_integer(p, y0_ + index_ / width_);
        *p++ = ' ';
        length_ = static_cast<unsigned>(p - text);
        unsigned char keep[16] = {};
        std::memset(keep, 0xFF, length_);
        std::memcpy(&keep_a_, keep, 8);
        std::memcpy(&keep_b_, keep + 8, 8);
        std::memcpy(&want_a_, text, 8);
        std::memcpy(&want_b_, text + 8, 8);
    }

    std::int64_t width_, x0_, y0_, count_;
    std::int64_t index_ = 0;  // of the expected point
    std::int64_t col_ = 0;
    // The text's first 16 bytes as two words to compare with, and which of their
    // bytes count.
    std::uint64_t want_a_ = 0, want_b_ = 0, keep_a_ = 0, keep_b_ = 0;
    unsigned x_length_ = 0, length_ = 0;
    char last_x_digit_ = 0;
    bool valid_ = false;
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

// One plain line the long way: its coordinates read as numbers, its value text
// as it stands. False when the line is not plain or not storable; the general
// scanner then reads it (and reports it, if it is wrong).
bool long_plain_line(const PointTarget &target, const char *p, const char *end, std::int64_t &index,
                     std::int32_t &count, bool &no_data, const char *&nl)
{
    const char *q = skip_blanks(p);
    std::int64_t x, y;
    if (!(q = short_integer(q, x)) || !(q = short_integer(skip_blanks(q), y)))
        return false;
    q = skip_blanks(q);
    Decimal value;
    const Quick kind = quick_value(q, end, value, nl);
    if (kind != Quick::other) {
        no_data = kind == Quick::no_data;
        return target.locate(x, y, index) == 0 && (no_data || target.count_of(value, count) == 0);
    }
    nl = static_cast<const char *>(
        std::memchr(q, '\n', std::min<std::size_t>(static_cast<std::size_t>(end - q), kValueTextMax + 2)));
    if (nl == nullptr || nl == q || vx::is_c_space(*q))
        return false;
    const std::size_t length = static_cast<std::size_t>(nl - q) - (nl[-1] == '\r' ? 1 : 0);
    return length <= kValueTextMax && target.convert(x, y, q, length, index, count, no_data) == 0;
}

// "No Data" and its LF as 8 bytes of text load into a word.
constexpr std::uint64_t kNoDataLine =
    std::bit_cast<std::uint64_t>(std::array<char, 8>{'N', 'o', ' ', 'D', 'a', 't', 'a', '\n'});

// A run's expected text, line by line.
class ExpectedText {
public:
#if defined(__SSE2__) || defined(_M_X64)
    explicit ExpectedText(const NextPoint::Run &run)
        : want_(_mm_set_epi64x(static_cast<long long>(run.want_b), static_cast<long long>(run.want_a))),
          step_(_mm_set_epi64x(0, static_cast<long long>(run.step))),
          carry_(_mm_set_epi64x(0, static_cast<long long>(run.carry))), keep_((1u << run.length) - 1),
          until_carry_(run.first_carry)
    {
    }
    VEXA_INLINE bool begins(const char *p) const
    {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, want_))) & keep_) == keep_;
    }
    VEXA_INLINE void step()
    {
        if (--until_carry_ == 0) {
            want_ = _mm_add_epi64(want_, carry_);
            until_carry_ = 10;
        } else {
            want_ = _mm_add_epi64(want_, step_);
        }
    }

private:
    __m128i want_, step_, carry_;
    unsigned keep_;
    std::int64_t until_carry_;
#else
    explicit ExpectedText(const NextPoint::Run &run) : run_(run), until_carry_(run.first_carry) {}
    VEXA_INLINE bool begins(const char *p) const
    {
        std::uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        return (((a ^ run_.want_a) & run_.keep_a) | ((b ^ run_.want_b) & run_.keep_b)) == 0;
    }
    VEXA_INLINE void step()
    {
        if (--until_carry_ == 0) {
            run_.want_a += run_.carry;
            until_carry_ = 10;
        } else {
            run_.want_a += run_.step;
        }
    }

private:
    NextPoint::Run run_;
    std::int64_t until_carry_;
#endif
};

// The usual lines from p: each the expected point, then a plain decimal with a
// quick count (see count_quickly) or "No Data", stored in order at out (at most
// limit of them). Stops at the first other line and at the first line that
// begins at or after stop; lines end before end, which follows a newline.
// Returns the start of the first line not taken and sets taken. Both threads'
// usual work is here, so the loop keeps the expected text, the position and the
// output in registers. Value::count reads one line's value text (as usual_count
// does).
template <typename Value>
VEXA_INLINE const char *usual_lines(NextPoint &next, const PointTarget &target, const char *p, const char *end,
                                    const char *stop, std::int64_t limit, std::int32_t *out, std::int64_t &taken)
{
    // A usual line has at most 30 characters: "x y " of two 16-bit coordinates,
    // 15 of value text, its LF. Where a whole run of them ends before stop, the
    // lines need no look at stop.
    constexpr std::ptrdiff_t kLongestUsual = 32;
    taken = 0;
    while (p < stop && taken < limit) {
        const NextPoint::Run run = next.run();
        ExpectedText expected(run);
        const std::int64_t count = std::min(run.count, limit - taken);
        std::int32_t *o = out + taken, *const o_end = o + count;
        auto lines = [&]<bool kStop>() {
            for (; o < o_end && (!kStop || p < stop); ++o) {
                if (!expected.begins(p))
                    break;
                const char *q = p + run.length, *nl = nullptr;
                std::int32_t v = 0;
                if (!Value::count(target, q, end, v, nl)) {
                    std::uint64_t word;
                    std::memcpy(&word, q, 8);
                    if (word != kNoDataLine)
                        break;
                    v = PHASE_NO_DATA;
                    nl = q + 7;
                }
                *o = v;
                expected.step();
                p = nl + 1;
            }
        };
        if (stop - p >= count * kLongestUsual)
            lines.template operator()<false>();
        else
            lines.template operator()<true>();
        const std::int64_t k = o - (out + taken);
        next.took(k);
        taken += k;
        if (k == 0 || k < run.count)
            break;  // nothing expected, an other line, or stop or limit reached
    }
    return p;
}

struct PlainValue {
    static VEXA_INLINE bool count(const PointTarget &target, const char *q, const char *end, std::int32_t &count,
                                  const char *&nl)
    {
        return usual_count(target, q, end, count, nl);
    }
};

const char *usual_lines_plain(NextPoint &next, const PointTarget &target, const char *p, const char *end,
                              const char *stop, std::int64_t limit, std::int32_t *out, std::int64_t &taken)
{
    return usual_lines<PlainValue>(next, target, p, end, stop, limit, out, taken);
}

#if VEXA_X86_LOOP_FORMS
// The same with the supplemental SSE3 instructions, where the processor has them:
// one byte shuffle moves the digits right over the point and clears those before
// the number, one multiply-add takes the digit pairs.
struct Ssse3Value {
    // Shuffle controls by the text's length and the point's place in it (16: no
    // point): lane 15 takes the last digit, the lanes before it the digits before
    // it, over the point, and lanes without a digit are cleared.
    static constexpr unsigned kNoPoint = 16;
    static constexpr std::size_t kShapes = 16 * (kNoPoint + 1);  // by place * 16 + length
    struct Gather {
        alignas(16) std::array<std::array<std::uint8_t, 16>, kShapes> control;
        std::array<std::uint8_t, kShapes> decimals;
    };
    static constexpr Gather kGather = [] {
        Gather g{};
        for (std::size_t length = 0; length < 16; ++length)
            for (std::size_t point = 0; point <= kNoPoint; ++point) {
                const std::size_t shape = point * 16 + length;
                const bool has_point = point < length;
                const std::size_t decimals = has_point ? length - 1 - point : 0;
                g.decimals[shape] = static_cast<std::uint8_t>(decimals);
                for (std::size_t lane = 0; lane < 16; ++lane) {
                    const std::size_t from_right = 15 - lane;  // digits after this one
                    const std::size_t skip = has_point && from_right >= decimals ? 1 : 0;
                    g.control[shape][lane] = from_right + skip >= length
                                                 ? 0x80
                                                 : static_cast<std::uint8_t>(length - 1 - from_right - skip);
                }
            }
        return g;
    }();

    __attribute__((target("ssse3"))) static inline bool count(const PointTarget &target, const char *q, const char *,
                                                              std::int32_t &count, const char *&nl)
    {
        const ValueShape v = value_shape(q);
        if (!v.usual)
            return false;
        nl = q + std::countr_zero(v.lf);
        const std::size_t shape =
            static_cast<std::size_t>(std::countr_zero(v.point | (1u << kNoPoint))) * 16 + v.length;
        const __m128i gathered = _mm_shuffle_epi8(
            v.digits, _mm_load_si128(reinterpret_cast<const __m128i *>(kGather.control[shape].data())));
        const __m128i pairs = _mm_maddubs_epi16(gathered, _mm_set1_epi16(10 | (1 << 8)));
        const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(100 | (1 << 16)));
        const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(10000 | (1 << 16)));
        return target.count_quickly(eights, v.sign, kGather.decimals[shape], count);
    }
};

__attribute__((target("ssse3"), flatten)) const char *
usual_lines_ssse3(NextPoint &next, const PointTarget &target, const char *p, const char *end, const char *stop,
                  std::int64_t limit, std::int32_t *out, std::int64_t &taken)
{
    return usual_lines<Ssse3Value>(next, target, p, end, stop, limit, out, taken);
}

// The same again where the processor also has AVX2 and the bit manipulation
// instructions: the compiler's three-operand forms and single-instruction bit
// tricks save a few instructions a line.
__attribute__((target("avx2,bmi,bmi2"), flatten)) const char *
usual_lines_avx2(NextPoint &next, const PointTarget &target, const char *p, const char *end, const char *stop,
                 std::int64_t limit, std::int32_t *out, std::int64_t &taken)
{
    return usual_lines<Ssse3Value>(next, target, p, end, stop, limit, out, taken);
}
#endif

// The fastest form of usual_lines this processor runs, up to the given vectors.
UsualLines usual_lines_for(vx::XyzReadTuning::Vectors allowed)
{
#if VEXA_X86_LOOP_FORMS
    using Vectors = vx::XyzReadTuning::Vectors;
    if (allowed == Vectors::avx2 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2"))
        return usual_lines_avx2;
    if (allowed != Vectors::base && __builtin_cpu_supports("ssse3"))
        return usual_lines_ssse3;
#else
    (void)allowed;
#endif
    return usual_lines_plain;
}

// Plain point lines: "x y value" on one line each, storable as they stand. Parses
// the lines of [p, end) (end follows a newline) that begin before stop, until limit
// points, the first line that is not plain or not storable, or the first point the
// sink refuses. sink(index, count, no_data) receives each point in order and
// returns false to refuse it. Returns the end of the last line taken.
template <typename Sink>
const char *scan_plain_lines(NextPoint &next, const PointTarget &target, const char *p, const char *end,
                             const char *stop, std::int64_t limit, std::int64_t &taken, Sink &&sink)
{
    taken = 0;
    while (p < stop && taken < limit) {
        if (std::int64_t room = 0; std::int32_t *out = sink.run_at(next.index(), room)) {
            std::int64_t usual = 0;
            p = target.usual_lines(next, target, p, end, stop, std::min(room, limit - taken), out, usual);
            sink.ran(usual);
            taken += usual;
            if (p >= stop || taken == limit)
                break;
        }
        // A line the usual loop left: the expected point with a CR LF line end or
        // a value whose count needs the divisions, or any other plain line.
        std::int32_t count = 0;
        Decimal value;
        const char *nl = nullptr;
        // The usual line: the expected point, then a plain decimal or "No Data".
        const Quick kind = next.matches(p) ? quick_value(p + next.length(), end, value, nl) : Quick::other;
        if (kind == Quick::number) {
            if (target.count_of(value, count) != 0 || !sink(next.index(), count, false))
                break;
            next.advance();
        } else if (kind == Quick::no_data) {
            if (!sink(next.index(), 0, true))
                break;
            next.advance();
        } else {
            std::int64_t index;
            std::int32_t long_count = 0;
            const char *long_nl = nullptr;
            bool no_data = false;
            if (!long_plain_line(target, p, end, index, long_count, no_data, long_nl) ||
                !sink(index, long_count, no_data))
                break;
            next.follow(index);
            nl = long_nl;
        }
        ++taken;
        p = nl + 1;
    }
    return p;
}

// One general point, as "%d %d %511[^\n]" scans it, over as many refills as it needs.
int scan_general_point(vx::TextInput &in, const PointTarget &target, std::int64_t &index, std::int32_t &count,
                       bool &no_data)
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
    return target.convert(pt.x, pt.y, pt.text, pt.length, index, count, no_data);
}

// The phase block as the points fill it. Elements are set in order from the
// first: [0, filled) hold their values, every element from filled on is without
// data and not yet written. So the block is written once, in order, as the usual
// file names its points, rather than set to "no data" first and written again.
//
// A progress, when given, is told of the elements set (every kTellStep elements
// at most, and at the end of each round) and of every element set again below
// what it was last told.
struct alignas(64) PhaseStore {  // written for every run of lines
    static constexpr std::int64_t kTellStep = 1 << 16;

    std::int32_t *data;  // null: the points are only scanned
    vx::PhaseProgress *progress = nullptr;
    std::int64_t filled = 0;
    std::int64_t told = 0;

    void put(std::int64_t index, std::int32_t count, bool no_data)
    {
        if (data == nullptr)
            return;
        if (index == filled) {
            data[filled++] = no_data ? PHASE_NO_DATA : count;
        } else if (!no_data) {  // a point without data stores nothing
            fill_to(index);
            data[index] = count;
            filled = std::max(filled, index + 1);
            if (index < told)
                progress->changed(index);
        }
    }
    // values[k] for element first + k, PHASE_NO_DATA for a point without data
    // (no value of the run is that count).
    void put_run(std::int64_t first, const std::int32_t *values, std::int64_t n)
    {
        if (data == nullptr || n <= 0)
            return;
        if (first < told)
            progress->changed(first);
        std::int64_t k = 0;
        for (; k < n && first + k < filled; ++k)
            if (values[k] != PHASE_NO_DATA)
                data[first + k] = values[k];
        if (k == n)
            return;
        fill_to(first + k);
        std::memcpy(data + first + k, values + k, static_cast<std::size_t>(n - k) * sizeof *values);
        filled = first + n;
    }
    void fill_to(std::int64_t index)
    {
        if (index > filled)
            std::fill(data + filled, data + index, PHASE_NO_DATA);
    }
    // Tells the progress of the elements set, every kTellStep at most or (soon)
    // whatever was set.
    void tell(bool soon = false)
    {
        if (progress != nullptr && data != nullptr && filled - told >= (soon ? 1 : kTellStep)) {
            told = filled;
            progress->filled(filled);
        }
    }
};

// The share of a round that the helper thread reads: the lines that begin in
// [from, stop), found from the first line end at or after from - 1, parsed the
// plain way into a run of consecutive elements. The work counts only when the
// calling thread's own lines end exactly where the share's begin.
struct HelperShare {
    std::uint64_t from = 0, stop = 0;
    // Results: the offset of the first point's text, the offset after the last
    // line taken, the points taken, and what the next line would be expected to be.
    std::uint64_t begin = 0, end = 0;
    std::int64_t taken = 0;
    std::int64_t first = 0;  // element of the first point
    vx::HookPtr<std::int32_t> values;  // obtained before the helper starts
    std::int64_t room = 0;             // values' size
};

// The last newline in [p, end), or nullptr.
const char *last_newline(const char *p, const char *end)
{
    const char *nl = end;
    while (nl > p && nl[-1] != '\n')
        --nl;
    return nl > p ? nl - 1 : nullptr;
}

void read_share(vx::TextInput &in, const PointTarget &target, NextPoint &next, HelperShare &share)
{
    share.taken = 0;
    next.forget();
    in.read_up_to(share.stop);
    if (!in.seek(share.from - 1))
        return;
    for (;;) {  // to the first line that begins at or after from
        if (in.pos == in.end && !in.refill())
            return;
        if (const char *nl = static_cast<const char *>(std::memchr(in.pos, '\n', in.buffered()))) {
            in.pos = nl + 1;
            break;
        }
        in.pos = in.end;
    }
    // The points go to the run in order, each the element after the one before.
    struct Stage {
        HelperShare &share;
        std::int32_t *values;
        std::int64_t room;

        bool operator()(std::int64_t index, std::int32_t count, bool no_data) const
        {
            const std::int64_t k = share.taken;
            if (k == room || (!no_data && count == PHASE_NO_DATA) || (k > 0 && index != share.first + k))
                return false;
            if (k == 0)
                share.first = index;
            values[k] = no_data ? PHASE_NO_DATA : count;
            share.taken = k + 1;
            return true;
        }
        std::int32_t *run_at(std::int64_t index, std::int64_t &left) const
        {
            const std::int64_t k = share.taken;
            if (k > 0 && index != share.first + k)
                return nullptr;
            if (k == 0)
                share.first = index;
            left = room - k;
            return values + k;
        }
        void ran(std::int64_t n) const { share.taken += n; }
    } stage{share, share.values.get(), share.room};
    bool first_line = true;
    for (;;) {
        const char *nl = last_newline(in.pos, in.end);
        if (nl == nullptr) {
            if (!in.refill())
                break;
            continue;
        }
        if (first_line) {
            share.begin = in.offset_of(skip_blanks(in.pos));
            first_line = false;
        }
        const std::uint64_t at = in.offset_of(in.pos);
        if (at >= share.stop)
            break;
        const char *region_end = nl + 1;
        const char *stop = share.stop - at < static_cast<std::uint64_t>(region_end - in.pos)
                               ? in.pos + (share.stop - at)
                               : region_end;
        std::int64_t taken = 0;
        in.pos = scan_plain_lines(next, target, in.pos, region_end, stop, INT64_MAX, taken, stage);
        if (in.pos < stop || stop < region_end || !in.refill())
            break;
    }
    share.end = in.offset_of(in.pos);
}

using Clock = std::chrono::steady_clock;

// How much of a round the reading thread takes, so that both threads end their
// shares together: the time each thread takes per byte and the time the reading
// thread spends before its share (storing the helper's last run, telling the
// progress) are followed as running means, and the next share is where the two
// would meet. Until a round has been timed, half.
class ShareBalance {
public:
    explicit ShareBalance(std::uint64_t round) : round_(round), mine_(round / 2) {}

    // The part of a round of the given bytes (the last round may be short).
    std::uint64_t mine(std::uint64_t bytes) const
    {
        return static_cast<std::uint64_t>(static_cast<double>(bytes) * static_cast<double>(mine_) /
                                          static_cast<double>(round_));
    }
    static constexpr std::uint64_t most(std::uint64_t round) { return round - round / 8; }  // either thread's

    // One round: this thread spent before seconds, then own seconds on mine
    // bytes; the helper spent helper seconds on its bytes.
    void timed(double before, double own, std::uint64_t mine, double helper, std::uint64_t helpers)
    {
        if (!(own > 0 && helper > 0 && before >= 0) || mine == 0 || helpers == 0)
            return;
        follow(own_per_byte_, own / static_cast<double>(mine));
        follow(helper_per_byte_, helper / static_cast<double>(helpers));
        follow(before_, before);
        // before + m * own_per_byte = (round - m) * helper_per_byte
        const double m =
            (static_cast<double>(round_) * helper_per_byte_ - before_) / (own_per_byte_ + helper_per_byte_);
        const double low = static_cast<double>(round_ - most(round_)), high = static_cast<double>(most(round_));
        mine_ = static_cast<std::uint64_t>(std::clamp(m, low, high));
    }

private:
    static void follow(double &mean, double value) { mean = mean > 0 ? (mean + value) / 2 : value; }

    std::uint64_t round_, mine_;
    double own_per_byte_ = 0, helper_per_byte_ = 0, before_ = 0;
};

class Reader {
public:
    Reader(data_ident &id, data_header &h, intens_matrix &intens, phase_matrix &phase, vx::PhaseProgress *progress)
        : id_(id), h_(h), intens_(intens), phase_(phase), progress_(progress)
    {
    }

    int read(std::FILE *f)
    {
        const vx::XyzReadTuning &tuning = g_reader.tuning;
        vx::TextInput in(f, std::max(tuning.buffer_bytes, kMinReadBuffer), std::max(tuning.read_bytes, kMinReadBuffer));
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
    int read_points(vx::TextInput &in, std::FILE *f)
    {
        const std::int64_t n = std::int64_t{phase_.width} * phase_.height;
        if (n <= 0)
            return 0;
        // A regular file whose unread bytes are too few for n point lines cannot be
        // read whole: without a block its points are only scanned, and the read
        // fails in any case.
        const std::optional<std::uint64_t> size = vx::platform::regular_file_size(f);
        const std::uint64_t start = in.offset_of(in.pos);
        const bool scan_only = size && *size >= start && (*size - start) / kMinPointLine < static_cast<std::uint64_t>(n);
        if (!scan_only) {
            if (const int rc = phase_matrix_alloc(&phase_); rc != 0)
                return rc;
            vx::platform::advise_large_pages(phase_.data, static_cast<std::size_t>(n) * sizeof *phase_.data);
        }

        // The scale in single precision first, then widened: files have always
        // been read this way, and counts must come back as they were stored.
        const float factors = h_.hdr_164 * h_.hdr_176 * h_.hdr_168;
        const double scale = static_cast<double>(factors) / data_phase_counts(h_.phase_res) * 1000000.0;
        const PointTarget target(phase_.data, phase_.x0, phase_.y0, phase_.width, phase_.height,
                                 std::isfinite(scale) && scale != 0 ? scale : std::numeric_limits<double>::quiet_NaN(),
                                 usual_lines_for(g_reader.tuning.vectors));
        PhaseStore store{phase_.data, scan_only ? nullptr : progress_};
        if (store.progress != nullptr)
            store.progress->started(id_, h_, intens_, phase_);
        NextPoint next(target);
        std::int64_t done = 0;
        if (const int rc = read_rounds(in, target, store, next, size, scan_only, n, done); rc != 0)
            return rc;
        // The file grew while it was read: its points were scanned, not stored.
        if (scan_only)
            return ERR_CANT_READ_FILE;
        store.fill_to(n);
        return 0;
    }

    // The points, in rounds while enough text remains (the last round takes what
    // is left): the lines of a round's first share are read here and stored as
    // they come, those of its second share on the helper thread into a run that
    // is stored after them (so a later line for the same point still wins), when
    // the first share's lines end exactly where the second's begin. Otherwise this
    // thread reads on by itself. The shares follow the threads' measured speeds
    // (ShareBalance): the two do not cost the same per line (this one also stores
    // into the phase block and tells the progress), and a busy machine does not
    // give them the same time. The helper starts on the next round's share as
    // soon as this one's is judged, while this thread stores the run it read: two
    // runs take turns. The
    // helper also makes the phase block's pages present a little ahead of this
    // thread's stores, so that the system's work on a fresh page (finding and
    // clearing it) is done in parallel rather than in the middle of this thread's
    // round.
    int read_rounds(vx::TextInput &in, const PointTarget &target, PhaseStore &store, NextPoint &next,
                    const std::optional<std::uint64_t> &size, bool scan_only, std::int64_t n, std::int64_t &done)
    {
        const std::uint64_t share_bytes = g_reader.tuning.share_bytes;
        const bool split = in.positioned() && size && !scan_only && share_bytes > 0;
        if (!split)
            return read_records(in, target, store, next, UINT64_MAX, n, done);
        const std::uint64_t round = 2 * share_bytes;
        ShareBalance balance(round);  // this thread's part of a round; the helper reads the rest
        const auto ahead = static_cast<std::int64_t>(round / kMinPointLine);  // elements, more than a round sets

        // Everything the helper needs is obtained before it starts, so that it never
        // allocates: its own read buffer, and room for every point a share can hold
        // (a point line has at least kMinPointLine characters).
        vx::TextInput helper_in(in.stream(), std::max(g_reader.tuning.read_bytes, kMinReadBuffer) + kMinReadBuffer,
                                std::max(g_reader.tuning.read_bytes, kMinReadBuffer));
        if (!helper_in.usable() || !helper_in.positioned())
            return read_records(in, target, store, next, UINT64_MAX, n, done);
        NextPoint helper_next(target);
        struct alignas(64) Job {
            const PointTarget *target;
            vx::TextInput *in;
            NextPoint *next;
            HelperShare share;
            std::int64_t populate_from = 0, populate_to = 0;
            double seconds = 0;  // taken
            void operator()()
            {
                const auto start = Clock::now();
                if (populate_to > populate_from)
                    vx::platform::populate_pages(
                        target->data + populate_from,
                        static_cast<std::size_t>(populate_to - populate_from) * sizeof *target->data);
                read_share(*in, *target, *next, share);
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
            }
        } jobs[2] = {{&target, &helper_in, &helper_next, {}}, {&target, &helper_in, &helper_next, {}}};
        for (Job &job : jobs) {
            job.share.room = static_cast<std::int64_t>(ShareBalance::most(round) / kMinPointLine + 2);
            if (!(job.share.values = vx::hook_alloc<std::int32_t>(static_cast<std::size_t>(job.share.room))))
                return read_records(in, target, store, next, UINT64_MAX, n, done);
        }
        std::int64_t populated = 0;
        vx::PairHelper pair;  // after what its jobs use: it ends (and waits for them) first
        // Posts the helper's share of the round that begins at offset at, when the
        // text holds a whole round there.
        Job *posted = nullptr;
        int turn = 0;
        std::uint64_t posted_at = 0;
        Clock::time_point posted_when;
        auto post = [&](std::uint64_t at) {
            // The last round takes what is left, unless that is too little to share.
            const std::uint64_t bytes = *size >= at ? std::min(*size - at, round) : 0;
            if (bytes < round / 16)
                return;
            Job &job = jobs[turn];
            turn ^= 1;
            job.share.from = at + balance.mine(bytes);
            job.share.stop = at + bytes;
            job.populate_from = populated;
            job.populate_to = populated = std::max(populated, std::min(n, store.filled + ahead));
            pair.post(job);
            posted = &job;
            posted_at = at;
            posted_when = Clock::now();
        };

        while (done < n) {
            if (!in.skip_space())
                return ERR_CANT_READ_FILE;
            if (posted == nullptr)
                post(in.offset_of(in.pos));
            if (posted == nullptr)
                return read_records(in, target, store, next, UINT64_MAX, n, done);
            HelperShare &share = posted->share;
            in.read_up_to(share.from);
            const auto own_start = Clock::now();
            const int rc = read_records(in, target, store, next, share.from, n, done);
            const auto own_end = Clock::now();
            pair.finish();
            balance.timed(std::chrono::duration<double>(own_start - posted_when).count(),
                          std::chrono::duration<double>(own_end - own_start).count(), share.from - posted_at,
                          posted->seconds, share.stop - share.from);
            posted = nullptr;
            in.read_up_to(UINT64_MAX);
            if (rc != 0)
                return rc;
            const bool taken = done < n && share.taken > 0 && share.taken <= n - done &&
                               in.offset_of(in.pos) == share.begin;
            if (done + (taken ? share.taken : 0) < n)
                post(taken ? share.end : in.offset_of(in.pos));
            if (taken) {
                store.put_run(share.first, share.values.get(), share.taken);
                store.tell(true);
                done += share.taken;
                in.seek(share.end);
                next.follow(share.first + share.taken - 1);
            }
        }
        return 0;
    }

    // Points from in until n are read or the next point's text begins at or after
    // stop: whole lines in the buffer the fast way, anything else (and what spans
    // a refill) the general way.
    static int read_records(vx::TextInput &in, const PointTarget &target, PhaseStore &store, NextPoint &next,
                            std::uint64_t stop, std::int64_t n, std::int64_t &done)
    {
        // Points in order from the first element not yet set go straight into the block.
        struct Put {
            PhaseStore &store;
            bool operator()(std::int64_t index, std::int32_t count, bool no_data) const
            {
                store.put(index, count, no_data);
                return true;
            }
            std::int32_t *run_at(std::int64_t index, std::int64_t &left) const
            {
                if (store.data == nullptr || index != store.filled)
                    return nullptr;
                left = INT64_MAX;
                return store.data + index;
            }
            void ran(std::int64_t n) const { store.filled += n; }
        } put{store};
        while (done < n) {
            if (!in.skip_space())
                return ERR_CANT_READ_FILE;
            const std::uint64_t at = in.offset_of(in.pos);
            if (at >= stop)
                return 0;
            std::int64_t taken = 0;
            if (const char *nl = last_newline(in.pos, in.end)) {
                const char *region_end = nl + 1;
                const char *until = stop - at < static_cast<std::uint64_t>(region_end - in.pos)
                                        ? in.pos + (stop - at)
                                        : region_end;
                in.pos = scan_plain_lines(next, target, in.pos, region_end, until, n - done, taken, put);
                done += taken;
                store.tell();
            }
            if (taken == 0 && done < n) {
                std::int64_t index;
                std::int32_t count = 0;
                bool no_data = false;
                if (const int rc = scan_general_point(in, target, index, count, no_data); rc != 0)
                    return rc;
                store.put(index, count, no_data);
                next.follow(index);
                ++done;
            }
        }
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
    vx::PhaseProgress *progress_;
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

int vx::xyz_read_file_with_progress(const char *path, data_ident *ident, data_header *header, intens_matrix *intens,
                                    phase_matrix *phase, PhaseProgress *progress)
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
    return vx::guarded([&] { return Reader(*ident, *header, *intens, *phase, progress).read(f.get()); });
}

extern "C" int xyz_read_file(const char *path, data_ident *ident, data_header *header,
                             intens_matrix *intens, phase_matrix *phase)
{
    return vx::xyz_read_file_with_progress(path, ident, header, intens, phase, nullptr);
}
