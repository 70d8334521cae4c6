/*
 * Checks the binary data-file writer byte by byte. dat_write_file and dat_write_stream store the
 * identity and header records as big-endian fields at fixed offsets, followed by the intensity
 * array and then the phase array. The streaming writer DatPhaseStream must produce, while an xyz
 * text is being read, the same bytes that dat_write_file produces afterwards. Small helpers decode
 * big-endian fields from the written bytes, and Phase2x2 supplies a 2x2 phase array with known
 * values. Streaming cases pass the reader's started, filled and changed calls through ProgressLog
 * to the writer, then call finish with the records the read produced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "datafiles/dat_file.h"
#include "datafiles/dat_write.hpp"
#include "datafiles/phase_progress.hpp"
#include "datafiles/xyz_file.h"
#include "support/test_support.hpp"
#include "xyz_fixture.hpp"

using vx::test::TempDir;

namespace {

// Reads four bytes at offset at as one big-endian value, most significant byte first.
uint32_t be32(const std::string &b, std::size_t at)
{
    // Each char goes through uint8_t before widening, so bytes of 0x80 or more do not sign-extend
    // into the high bits.
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}

uint16_t be16(const std::string &b, std::size_t at)
{
    // The two-byte form of be32, with the same unsigned cast for each byte.
    return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1]));
}

std::string bytes(const std::string &b, std::size_t at, std::size_t n)
{
    return b.substr(at, n);
}

struct Phase2x2 {
    // One ordinary value, one negative value, the no-data marker and a value whose four bytes all
    // differ, so any byte-order mistake shows up in the output.
    int32_t values[4] = {1, -1, PHASE_NO_DATA, 0x01020304};
    // The initializer gives count 4, origin (10, 20), width 2 and height 2; the test writing it
    // reads those back at offsets 64 to 70.
    phase_matrix m{4, 10, 20, 2, 2, values};
};

// Writes out.dat in dir, checks the return code against expected_rc, and returns the file's
// contents, which are empty when the write is refused.
std::string write(const TempDir &dir, const data_ident *id, const data_header *h, const intens_matrix *in,
                  const phase_matrix *ph, int expected_rc = 0)
{
    EXPECT_EQ(dat_write_file(dir.file("out.dat").c_str(), id, h, in, ph), expected_rc);
    return vx::test::read_file(dir.file("out.dat"));
}

}  // namespace

TEST(DatWrite, PhaseOnlyFileFromAnXyzDataSet)
{
    TempDir dir;
    Phase2x2 p;
    data_ident id{};
    id.code = 0x0102;
    std::snprintf(id.text, sizeof id.text, "abc");
    id.num3 = -2;
    data_header h{};
    h.hdr_076 = 0x11223344;
    h.hdr_162 = 0x5566;
    h.hdr_164 = 1.0f;  // 3F 80 00 00
    std::snprintf(h.hdr_080, sizeof h.hdr_080, "text");
    // 70000 is 0x11170, so stored least significant byte first it becomes 70 11 01 00, as checked
    // at offset 798.
    h.hdr_798 = 70000;  // the one little-endian field
    h.hdr_816 = 0x0A0B;

    const std::string b = write(dir, &id, &h, nullptr, &p.m);
    // The 834-byte short header plus four 4-byte phase values; no intensity bytes are present.
    ASSERT_EQ(b.size(), 834u + 16u);
    // These are the magic, format and header-size fields that the next test reads with be32 and
    // be16 at offsets 0, 4 and 6.
    EXPECT_EQ(bytes(b, 0, 10), std::string("\x88\x1B\x03\x6F\x00\x01\x00\x00\x03\x42", 10));
    EXPECT_EQ(be16(b, 10), 0x0102);
    EXPECT_EQ(bytes(b, 12, 4), std::string("abc\0", 4));
    // num3 = -2 is stored as a 16-bit two's-complement value.
    EXPECT_EQ(be16(b, 46), 0xFFFE);
    EXPECT_EQ(be32(b, 48), 0u);  // no intensity: geometry and size all zero
    EXPECT_EQ(be32(b, 60), 0u);
    EXPECT_EQ(be16(b, 64), 10);
    EXPECT_EQ(be16(b, 66), 20);
    EXPECT_EQ(be16(b, 68), 2);
    EXPECT_EQ(be16(b, 70), 2);
    // The phase array's size in bytes: 4 values times 4 bytes.
    EXPECT_EQ(be32(b, 72), 16u);
    EXPECT_EQ(be32(b, 76), 0x11223344u);
    EXPECT_EQ(bytes(b, 80, 5), std::string("text\0", 5));
    EXPECT_EQ(be16(b, 162), 0x5566);
    EXPECT_EQ(be32(b, 164), 0x3F800000u);
    // The only field written in little-endian order.
    EXPECT_EQ(bytes(b, 798, 4), std::string("\x70\x11\x01\x00", 4));
    EXPECT_EQ(be16(b, 816), 0x0A0B);
    // The four phase values, each written big-endian.
    EXPECT_EQ(bytes(b, 834, 16), std::string("\x00\x00\x00\x01\xFF\xFF\xFF\xFF\x7F\xFF\xFF\xF8\x01\x02\x03\x04", 16));
    // The writer swaps bytes into its output without changing the caller's array.
    EXPECT_EQ(p.values[3], 0x01020304);  // the caller's data is not swapped
}

// The header record decides the magic, format and header size: phase_res 2 or 3 selects format 2,
// while any nonzero byte in the extension area (hdr_838 or hdr_1454) selects format 3 with a
// 4096-byte header. Bytes of hdr_818 alone do not switch format.
TEST(DatWrite, HeaderFormatFollowsTheHeaderRecord)
{
    struct Case {
        const char *what;
        void (*set)(data_header &);
        uint32_t magic;
        uint16_t format;
        uint32_t size;
    } const cases[] = {
        {"phase_res 0", [](data_header &) {}, 0x881B036F, 1, 834},
        {"phase_res -1", [](data_header &h) { h.phase_res = -1; }, 0x881B036F, 1, 834},
        {"phase_res 2", [](data_header &h) { h.phase_res = 2; }, 0x881B0370, 2, 834},
        {"phase_res 3", [](data_header &h) { h.phase_res = 3; }, 0x881B0370, 2, 834},
        {"last bytes of hdr_818 only", [](data_header &h) { h.hdr_818[19] = 1; }, 0x881B036F, 1, 834},
        {"extension byte", [](data_header &h) { h.hdr_1454[2641] = 1; }, 0x881B0371, 3, 4096},
        {"extension field", [](data_header &h) { h.hdr_838 = 1; }, 0x881B0371, 3, 4096},
    };
    for (const Case &c : cases) {
        TempDir dir;
        Phase2x2 p;
        data_header h{};
        c.set(h);
        const std::string b = write(dir, nullptr, &h, nullptr, &p.m);
        EXPECT_EQ(be32(b, 0), c.magic) << c.what;
        EXPECT_EQ(be16(b, 4), c.format) << c.what;
        EXPECT_EQ(be32(b, 6), c.size) << c.what;
        // The file size must be the header size chosen by the case plus the 16 phase bytes.
        ASSERT_EQ(b.size(), c.size + 16) << c.what;
        EXPECT_EQ(be32(b, c.size), 1u) << c.what;  // the phase array follows the header
    }
    TempDir dir;
    Phase2x2 p;
    data_header h{};
    // hdr_1454[2641] lands at file offset 4095, the last byte of the 4096-byte header.
    h.hdr_1454[2641] = 0x5A;  // the long header's last byte is stored
    EXPECT_EQ(uint8_t(write(dir, nullptr, &h, nullptr, &p.m)[4095]), 0x5A);
    // A null header pointer is accepted and yields the short format-1 header.
    const std::string b = write(dir, nullptr, nullptr, nullptr, &p.m);
    EXPECT_EQ(be32(b, 0), 0x881B036Fu);  // no header record: format 1
}

TEST(DatWrite, IntensityGoesBeforePhaseInChunks)
{
    TempDir dir;
    // 40000 counts is more than one write chunk, so the intensity is written in several pieces
    // before the phase array.
    std::vector<uint16_t> counts(40000);
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<uint16_t>(i * 7 + 1);
    const std::vector<uint16_t> original = counts;
    // Width 200, height 100 and 2 buckets give 200*100*2 = 40000 elements, matching the count; at
    // 2 bytes each that is 80000 bytes of intensity.
    intens_matrix in{40000, 1, 2, 200, 100, 2, 4095, counts.data()};
    Phase2x2 p;
    const std::string b = write(dir, nullptr, nullptr, &in, &p.m);
    ASSERT_EQ(b.size(), 834u + 80000u + 16u);
    EXPECT_EQ(be16(b, 52), 200);
    EXPECT_EQ(be16(b, 56), 2);
    EXPECT_EQ(be16(b, 58), 4095);
    EXPECT_EQ(be32(b, 60), 80000u);
    // Each count is checked big-endian at 834 + 2*i; ASSERT stops at the first mismatch instead of
    // reporting up to 40000 failures.
    for (std::size_t i = 0; i < counts.size(); ++i)
        ASSERT_EQ(be16(b, 834 + 2 * i), counts[i]) << i;
    // The phase array starts right after the intensity, at 834 + 80000.
    EXPECT_EQ(be32(b, 834 + 80000), 1u);
    // As with phase values, the caller's intensity array is left in its original byte order.
    EXPECT_EQ(counts, original);
}

TEST(DatWrite, RefusedArgumentsLeaveAnEmptyFile)
{
    TempDir dir;
    // A nonzero geometry with no block and count 0 is refused.
    phase_matrix no_block{0, 0, 0, 2, 2, nullptr};
    EXPECT_EQ(write(dir, nullptr, nullptr, nullptr, &no_block, ERR_INVALID_PARAM), "");
    EXPECT_EQ(write(dir, nullptr, nullptr, nullptr, nullptr, ERR_INVALID_PARAM), "");

    // Geometry naming more elements than the block holds is refused, not overrun.
    int32_t one = 5;
    // A 2x2 geometry needs 4 elements, but count says 1.
    phase_matrix short_block{1, 0, 0, 2, 2, &one};
    EXPECT_EQ(write(dir, nullptr, nullptr, nullptr, &short_block, ERR_INVALID_PARAM), "");
    uint16_t few[4] = {};
    // 32767 cubed elements is far beyond the count of 4.
    intens_matrix huge{4, 0, 0, 32767, 32767, 32767, 0, few};
    EXPECT_EQ(write(dir, nullptr, nullptr, &huge, nullptr, ERR_INVALID_PARAM), "");
    phase_matrix negative{4, 0, 0, -2, -2, &one};
    EXPECT_EQ(write(dir, nullptr, nullptr, nullptr, &negative, ERR_INVALID_PARAM), "");

    Phase2x2 p;
    // The path names a directory, so the file cannot be created.
    EXPECT_EQ(dat_write_file(dir.path().string().c_str(), nullptr, nullptr, nullptr, &p.m), ERR_CANT_CREATE_FILE);
}

TEST(DatWrite, StreamAppendsAtTheEnd)
{
    TempDir dir;
    const std::string path = dir.file("two.dat");
    vx::test::write_file(path, "prefix");
    // r+b starts at offset 0; the expected layout shows that each write lands after the existing
    // bytes, so the 6-byte prefix survives.
    std::FILE *f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    Phase2x2 p;
    EXPECT_EQ(dat_write_stream(f, nullptr, nullptr, nullptr, &p.m), 0);
    EXPECT_EQ(dat_write_stream(f, nullptr, nullptr, nullptr, &p.m), 0);
    std::fclose(f);
    const std::string b = vx::test::read_file(path);
    // Two complete 850-byte files (834 header + 16 phase) follow the prefix.
    ASSERT_EQ(b.size(), 6u + 2 * 850u);
    EXPECT_EQ(be32(b, 6), 0x881B036Fu);
    EXPECT_EQ(be32(b, 6 + 850), 0x881B036Fu);
}

#ifdef __linux__
TEST(DatWrite, AFullDiskIsAWriteError)
{
    Phase2x2 p;
    // On Linux every write to /dev/full fails with no space left, so the failure must surface as a
    // write error.
    EXPECT_EQ(dat_write_file("/dev/full", nullptr, nullptr, nullptr, &p.m), ERR_CANT_WRITE_FILE);
}
#endif

namespace {

// Holds the records an xyz read fills; the destructor releases the two arrays the read allocated.
struct ReadDataSet {
    data_ident id;
    data_header h;
    intens_matrix intens;
    phase_matrix phase;
    ~ReadDataSet()
    {
        phase_matrix_free(&phase);
        intens_matrix_free(&intens);
    }
};

// What a streaming writer is told, checked against the reader's promises.
class ProgressLog : public vx::PhaseProgress {
public:
    explicit ProgressLog(vx::DatPhaseStream &writer) : writer_(writer) {}
    void started(const data_ident &id, const data_header &h, const intens_matrix &in, const phase_matrix &ph) override
    {
        ++starts;
        writer_.started(id, h, in, ph);
    }
    void filled(std::int64_t n) override
    {
        // filled counts must strictly increase between calls.
        EXPECT_GT(n, told);
        told = n;
        writer_.filled(n);
    }
    void changed(std::int64_t first) override
    {
        // A change can only point before what has already been reported as filled.
        EXPECT_LT(first, told);
        changes.push_back(first);
        writer_.changed(first);
    }
    int starts = 0;
    std::int64_t told = 0;
    std::vector<std::int64_t> changes;

private:
    vx::DatPhaseStream &writer_;
};

// A new binary file in dir and the stream that writes it while a text is read;
// the file is closed by close() or with the object.
struct StreamedFile {
    StreamedFile(const TempDir &dir, const char *name) : f(std::fopen(dir.file(name).c_str(), "wb")), writer(f) {}
    ~StreamedFile() { close(); }
    StreamedFile(const StreamedFile &) = delete;
    StreamedFile &operator=(const StreamedFile &) = delete;
    void close()
    {
        if (f != nullptr)
            std::fclose(f);
        f = nullptr;
    }

    // Declared before writer, so f is opened before writer is built from it.
    std::FILE *f;
    vx::DatPhaseStream writer;
};

// Writes text as dir's in.xyz and reads it into ds, telling progress.
int read_streaming(const TempDir &dir, const std::string &text, vx::PhaseProgress &progress, ReadDataSet &ds)
{
    // The reader reports to progress through its started, filled and changed calls.
    vx::test::write_file(dir.file("in.xyz"), text);
    return vx::xyz_read_file_with_progress(dir.file("in.xyz").c_str(), &ds.id, &ds.h, &ds.intens, &ds.phase,
                                           &progress);
}

}  // namespace

// The file written while the text is read is the file written after it, byte for
// byte: with chunks written during the read, with a late line that sets again an
// element already written (the array is written again), with fewer points than a
// chunk holds (all written at the end), and with CR LF line ends.
TEST(DatWrite, StreamedWhileReadIsTheFileWrittenAfter)
{
    struct Case {
        const char *what;
        int width, height;
        bool late_line;
        const char *eol;
        std::vector<std::int64_t> changes;
    };
    const Case cases[] = {
        {"in order", 700, 600, false, "\n", {}},
        {"a late line for an early point", 700, 600, true, "\n", {2 * 700 + 1}},
        {"less than a chunk", 60, 50, true, "\r\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vx::test::LargeXyz big(c.width, c.height);
        // Replaces one point's line late in the text so that it sets a value again after it has
        // already been written.
        if (c.late_line)
            big.point_line(10, c.height - 5) = "1 2 152.587890625";
        TempDir dir;
        vx::test::write_file(dir.file("in.xyz"), big.x.text(c.eol));
        const std::string in = dir.file("in.xyz");

        ReadDataSet whole;
        ASSERT_EQ(xyz_read_file(in.c_str(), &whole.id, &whole.h, &whole.intens, &whole.phase), 0);
        ASSERT_EQ(dat_write_file(dir.file("after.dat").c_str(), &whole.id, &whole.h, &whole.intens, &whole.phase), 0);

        StreamedFile out(dir, "during.dat");
        ASSERT_NE(out.f, nullptr);
        ProgressLog log(out.writer);
        ReadDataSet streamed;
        ASSERT_EQ(vx::xyz_read_file_with_progress(in.c_str(), &streamed.id, &streamed.h, &streamed.intens,
                                                  &streamed.phase, &log),
                  0);
        // finish gets the records the read produced, so it can rewrite the header and finish the
        // data.
        EXPECT_EQ(out.writer.finish(&streamed.id, &streamed.h, &streamed.intens, &streamed.phase), 0);
        // Closed before reading so all buffered bytes reach the file.
        out.close();
        EXPECT_EQ(log.starts, 1);
        EXPECT_EQ(log.changes, c.changes);
        // Compared inside EXPECT_TRUE, so a failure does not print both full files.
        EXPECT_TRUE(vx::test::read_file(dir.file("during.dat")) == vx::test::read_file(dir.file("after.dat")));
    }
}

// The records a stream finishes with must be those its read filled; a stream that
// was never started writes the whole file, as dat_write_stream does.
TEST(DatWrite, AStreamFinishesWithItsOwnRecords)
{
    TempDir dir;
    StreamedFile out(dir, "out.dat");
    ASSERT_NE(out.f, nullptr);
    ReadDataSet ds;
    ASSERT_EQ(read_streaming(dir, vx::test::LargeXyz(60, 50).x.text(), out.writer, ds), 0);
    Phase2x2 other;
    // A phase matrix other than the one the read filled is refused.
    EXPECT_EQ(out.writer.finish(&ds.id, &ds.h, &ds.intens, &other.m), ERR_INVALID_PARAM);
    out.close();  // write() below replaces out.dat, which Windows refuses while it is open

    StreamedFile unstarted(dir, "unstarted.dat");
    ASSERT_NE(unstarted.f, nullptr);
    // With no read started, finish writes the whole file from the given records.
    EXPECT_EQ(unstarted.writer.finish(nullptr, nullptr, nullptr, &other.m), 0);
    unstarted.close();
    EXPECT_EQ(vx::test::read_file(dir.file("unstarted.dat")), write(dir, nullptr, nullptr, nullptr, &other.m));
}

// Records changed between the read and the finish: the header written at the
// start is written again as they now stand.
TEST(DatWrite, AStreamFinishesWithTheRecordsAsTheyStand)
{
    TempDir dir;
    StreamedFile out(dir, "during.dat");
    ASSERT_NE(out.f, nullptr);
    ReadDataSet ds;
    ASSERT_EQ(read_streaming(dir, vx::test::LargeXyz(700, 600).x.text(), out.writer, ds), 0);
    // These identity changes come after the read, so finish must rewrite the header written at the
    // start.
    ds.id.code = 42;
    std::memcpy(ds.id.text, "changed", 8);
    EXPECT_EQ(out.writer.finish(&ds.id, &ds.h, &ds.intens, &ds.phase), 0);
    out.close();
    ASSERT_EQ(dat_write_file(dir.file("after.dat").c_str(), &ds.id, &ds.h, &ds.intens, &ds.phase), 0);
    EXPECT_TRUE(vx::test::read_file(dir.file("during.dat")) == vx::test::read_file(dir.file("after.dat")));
}
