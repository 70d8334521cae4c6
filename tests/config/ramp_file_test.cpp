/*
 * Tests the binary ramp file functions. ramp_file_write stores a fixed-size header, with its magic
 * and nPoints big-endian and the other fields in host order, followed by 16-bit samples in
 * big-endian order. ramp_file_read checks the magic and the sample count against the file before
 * allocating samples, and with a null samples pointer it reads the header alone. ramp_file_dump
 * prints each header field with its 1-based byte range, then the samples. The helpers build header
 * images by hand so the reader sees exact bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/ramp_file.h"
#include "core/errors.h"
#include "core/memory.h"
#include "support/test_support.hpp"

namespace {

using vx::test::TempDir;

rr_ramp_hdr_t sample_header(int n_points)
{
    rr_ramp_hdr_t h;
    // Zeroing first makes padding and spare bytes defined, so the whole-struct memcmp after
    // reading back compares only real data.
    std::memset(&h, 0, sizeof h);
    h.rampType = 17;
    h.nPoints = n_points;
    h.cameraRate = 25.0f;
    h.rampSlope = 81.0f;
    h.polar = '+';
    h.scanCal = 1.0f;
    h.fringesPerFrame = 0.25f;
    h.objMag = 10.0f;
    h.wavelenSelect = 2;
    return h;
}

std::string be32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A header image as it lies on disk: magic and nPoints big-endian, the rest zero.
std::string disk_header(std::int32_t n_points)
{
    std::string bytes(RAMP_HEADER_SIZE, '\0');
    bytes.replace(0, 4, "RAMQ");
    // nPoints lies at offset 16, the same place the written-file test finds it.
    bytes.replace(16, 4, be32(static_cast<std::uint32_t>(n_points)));
    return bytes;
}

TEST(RampFile, WrittenFileHasTheDiskLayoutAndReadsBack)
{
    TempDir dir;
    const std::string path = dir.file("r.ramp");
    rr_ramp_hdr_t h = sample_header(4);
    const rr_ramp_hdr_t before = h;
    const uint16_t samples[4] = {1, 0x0203, 65535, 40000};
    ASSERT_EQ(ramp_file_write(path.c_str(), &h, samples), 0);
    EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);  // the caller's header is not swapped

    const std::string bytes = vx::test::read_file(path);
    // 336 bytes is the 328-byte header, the size the dump reports, plus 4 samples of 2 bytes.
    ASSERT_EQ(bytes.size(), 336u);
    EXPECT_EQ(bytes.substr(0, 4), "RAMQ");
    EXPECT_EQ(bytes.substr(16, 4), be32(4));
    // fringesPerFrame 0.25f = 0x3E800000 little-endian, then objMag 10 = 0x41200000,
    // then wavelenSelect 2.
    EXPECT_EQ(bytes.substr(168, 12), std::string("\0\0\x80\x3E\0\0\x20\x41\x02\0\0\0", 12));
    // Samples are stored most significant byte first: 1 becomes 00 01 and 0x0203 becomes 02 03.
    EXPECT_EQ(bytes.substr(328, 4), std::string("\0\x01\x02\x03", 4));

    rr_ramp_hdr_t back;
    uint16_t *read = nullptr;
    ASSERT_EQ(ramp_file_read(path.c_str(), &back, &read), 0);
    EXPECT_EQ(back.magicNumber, RAMP_FILE_MAGIC);
    // The reader fills in the magic while h from sample_header holds 0 there, so it is cleared
    // before the whole-header comparison.
    back.magicNumber = 0;
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(read, samples, sizeof samples), 0);

    // A second read releases the samples the pointer already holds.
    ASSERT_EQ(ramp_file_read(path.c_str(), &back, &read), 0);
    u_mem_free(read);
}

TEST(RampFile, ReaderRefusesDamagedFiles)
{
    TempDir dir;
    const struct {
        const char *name;
        std::string bytes;
        int code;
    } cases[] = {
        {"three bytes", "RAM", ERR_PREMATURE_EOF},
        {"wrong magic", "QMAR" + std::string(400, '\0'), ERR_NOT_A_RAMP_FILE},
        {"short header", disk_header(0).substr(0, 200), ERR_PREMATURE_EOF},
        {"missing sample", disk_header(1000) + std::string(999 * 2, '\x01'), ERR_CORRUPT_RAMP_FILE},
        {"negative count", disk_header(-5) + std::string(10, '\0'), ERR_CORRUPT_RAMP_FILE},
        // A count far beyond the file must not become an allocation of its size.
        {"absurd count", disk_header(0x7FFFFFFF) + std::string(4, '\0'), ERR_CORRUPT_RAMP_FILE},
    };
    for (const auto &c : cases) {
        const std::string path = dir.file("bad.ramp");
        vx::test::write_file(path, c.bytes);
        rr_ramp_hdr_t h;
        uint16_t *samples = nullptr;
        EXPECT_EQ(ramp_file_read(path.c_str(), &h, &samples), c.code) << c.name;
        // No failing case leaves an allocation behind in samples.
        EXPECT_EQ(samples, nullptr) << c.name;
    }
    rr_ramp_hdr_t h;
    EXPECT_EQ(ramp_file_read(dir.file("absent").c_str(), &h, nullptr), ERR_CANT_OPEN_FILE);
}

TEST(RampFile, HeaderAloneNeedsNoSamples)
{
    TempDir dir;
    const std::string path = dir.file("h.ramp");
    vx::test::write_file(path, disk_header(1000));
    rr_ramp_hdr_t h;
    ASSERT_EQ(ramp_file_read(path.c_str(), &h, nullptr), 0);
    EXPECT_EQ(h.nPoints, 1000);
}

TEST(RampFile, WriterRefusesMissingSamples)
{
    TempDir dir;
    rr_ramp_hdr_t h = sample_header(2);
    EXPECT_EQ(ramp_file_write(dir.file("x").c_str(), &h, nullptr), ERR_INVALID_PARAM);
    const uint16_t s[1] = {0};
    h.nPoints = -1;
    EXPECT_EQ(ramp_file_write(dir.file("x").c_str(), &h, s), ERR_INVALID_PARAM);
    h.nPoints = 0;
    // nPoints 0 with a samples array passes the argument checks, so the failure comes from
    // creating the file, which the writer reports as ERR_CANT_CREATE_FILE, unlike the reader's
    // ERR_CANT_OPEN_FILE.
    EXPECT_EQ(ramp_file_write(dir.file("no/dir/x").c_str(), &h, s), ERR_CANT_CREATE_FILE);
}

std::string dump_text(const rr_ramp_hdr_t &h, const uint16_t *samples, int one_per_line)
{
    TempDir dir;
    const std::string path = dir.file("dump.txt");
    // Binary mode keeps the dump's line ends as single newlines, so the exact text comparisons
    // hold on every platform.
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ramp_file_dump(f, &h, samples, one_per_line);
    std::fclose(f);
    return vx::test::read_file(path);
}

TEST(RampFile, DumpListsFieldsWithBytePositions)
{
    rr_ramp_hdr_t h = sample_header(12);
    h.magicNumber = RAMP_FILE_MAGIC;
    const std::string text = dump_text(h, nullptr, 1);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "#   1-  4  magicNumber        = 1380011345\n");
    EXPECT_NE(text.find("#  85- 88  polar              = +\n"), std::string::npos);
    EXPECT_NE(text.find("#  41- 44  cameraRate         = 25\n"), std::string::npos);
    EXPECT_NE(text.find("# 177-180  wavelenSelect      = 2\n"), std::string::npos);
    const std::string tail = "# 197-328  spare             \n# sizeof rr_ramp_hdr_t = 328\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // With null samples the dump has 46 lines, ending with the spare range and the struct size.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 46);

    uint16_t samples[12];
    for (int i = 0; i < 12; ++i)
        samples[i] = static_cast<uint16_t>(i);
    const std::string rows = dump_text(h, samples, 0);
    // In row mode a line break follows each sample whose index is a multiple of 10 and the last
    // one, so 12 samples form rows of 1, 10 and 1.
    EXPECT_EQ(rows.substr(rows.find("= 328\n") + 6),
              "0  \n1  2  3  4  5  6  7  8  9  10  \n11  \n");
    h.nPoints = 2;
    // nPoints 2 limits the output to the first two samples, even though the array holds 12.
    const std::string lines = dump_text(h, samples, 1);
    EXPECT_EQ(lines.substr(lines.find("= 328\n") + 6), "0\n1\n");
}

}  // namespace
