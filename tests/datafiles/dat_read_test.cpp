// Reading binary data files back: every file the writer makes reads back as the
// records it was given, and a damaged or hostile file is refused with its code,
// without a large allocation and without records left half filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/memory.h"
#include "datafiles/dat_file.h"
#include "support/test_support.hpp"

using vx::test::TempDir;

namespace {

// A data set whose element blocks live in vectors; absent matrices are nullptr.
struct DataSet {
    data_ident ident{};
    data_header header{};
    // These vectors own the element storage, and intens.data and phase.data point into them. The
    // matrices stay valid only while the vectors are not resized and the DataSet is not moved.
    std::vector<uint16_t> intens_values;
    std::vector<int32_t> phase_values;
    intens_matrix intens{};
    phase_matrix phase{};
    // Decide whether in() and ph() hand the writer a matrix or nullptr.
    bool has_intens = false;
    bool has_phase = false;

    // Fills w*h*buckets values with a fixed scramble of the index, so runs repeat, and sets count
    // to that size.
    void set_intens(int16_t x0, int16_t y0, int16_t w, int16_t h, int16_t buckets, uint16_t range)
    {
        intens_values.resize(static_cast<std::size_t>(w * h * buckets));
        for (std::size_t i = 0; i < intens_values.size(); ++i)
            intens_values[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
        // Aggregate order: count, x0, y0, width, height, nbuckets, range, data.
        intens = intens_matrix{static_cast<int32_t>(intens_values.size()), x0, y0, w, h, buckets, range,
                               intens_values.data()};
        has_intens = true;
    }
    void set_phase(int16_t x0, int16_t y0, int16_t w, int16_t h)
    {
        phase_values.resize(static_cast<std::size_t>(w * h));
        for (std::size_t i = 0; i < phase_values.size(); ++i)
            phase_values[i] = i % 5 == 3 ? PHASE_NO_DATA : static_cast<int32_t>(i * 2246822519u);
        phase = phase_matrix{static_cast<int32_t>(phase_values.size()), x0, y0, w, h, phase_values.data()};
        has_phase = true;
    }
    const intens_matrix *in() const { return has_intens ? &intens : nullptr; }
    const phase_matrix *ph() const { return has_phase ? &phase : nullptr; }
};

// What a read gave, owning its blocks.
struct ReadBack {
    data_ident ident;
    data_header header;
    intens_matrix intens;
    phase_matrix phase;
    int rc;

    // Reads at construction and keeps the result in rc. The destructor frees the matrix blocks the
    // read attached, whatever the outcome.
    explicit ReadBack(const std::string &path)
    {
        std::memset(&ident, 0x55, sizeof ident);  // the reader must overwrite everything
        std::memset(&header, 0x55, sizeof header);
        std::memset(&intens, 0x55, sizeof intens);
        std::memset(&phase, 0x55, sizeof phase);
        rc = dat_read_file(path.c_str(), &ident, &header, &intens, &phase);
    }
    ~ReadBack()
    {
        intens_matrix_free(&intens);
        phase_matrix_free(&phase);
    }
    // A copy would free the same blocks twice, so copying is deleted.
    ReadBack(const ReadBack &) = delete;
    ReadBack &operator=(const ReadBack &) = delete;

    // True when the read left both records all zero and both matrices without data or geometry.
    // The tests use it to show that a failed read clears the records rather than leaving them half
    // filled or at the 0x55 fill.
    bool empty() const
    {
        static const data_ident zero_ident{};
        static const data_header zero_header{};
        return std::memcmp(&ident, &zero_ident, sizeof ident) == 0 &&
               std::memcmp(&header, &zero_header, sizeof header) == 0 && intens.data == nullptr &&
               intens.count == 0 && intens.width == 0 && intens.nbuckets == 0 && phase.data == nullptr &&
               phase.count == 0 && phase.width == 0 && phase.height == 0;
    }
};

// The records read back are the ones written: an absent record reads as zeros.
void expect_same(const DataSet &w, const ReadBack &r, const std::string &what)
{
    // memcmp covers padding too, so every byte the reader sets must match the writer's
    // value-initialised record.
    EXPECT_EQ(std::memcmp(&r.ident, &w.ident, sizeof r.ident), 0) << what;
    EXPECT_EQ(std::memcmp(&r.header, &w.header, sizeof r.header), 0) << what;
    const intens_matrix no_intens{};
    // A matrix that was not written must read back as an all-zero matrix.
    const intens_matrix &wi = w.has_intens ? w.intens : no_intens;
    EXPECT_EQ(r.intens.count, wi.count) << what;
    EXPECT_EQ(r.intens.x0, wi.x0) << what;
    EXPECT_EQ(r.intens.y0, wi.y0) << what;
    EXPECT_EQ(r.intens.width, wi.width) << what;
    EXPECT_EQ(r.intens.height, wi.height) << what;
    EXPECT_EQ(r.intens.nbuckets, wi.nbuckets) << what;
    EXPECT_EQ(r.intens.range, wi.range) << what;
    if (wi.count > 0) {
        ASSERT_NE(r.intens.data, nullptr) << what;
        EXPECT_TRUE(std::equal(wi.data, wi.data + wi.count, r.intens.data)) << what;
    }
    const phase_matrix no_phase{};
    const phase_matrix &wp = w.has_phase ? w.phase : no_phase;
    EXPECT_EQ(r.phase.count, wp.count) << what;
    EXPECT_EQ(r.phase.x0, wp.x0) << what;
    EXPECT_EQ(r.phase.y0, wp.y0) << what;
    EXPECT_EQ(r.phase.width, wp.width) << what;
    EXPECT_EQ(r.phase.height, wp.height) << what;
    if (wp.count > 0) {
        ASSERT_NE(r.phase.data, nullptr) << what;
        EXPECT_TRUE(std::equal(wp.data, wp.data + wp.count, r.phase.data)) << what;
    }
}

// A header record as any writer could be given it: every byte set, texts
// terminated, and nothing in the fields a short header does not store.
void fill_header(data_header &h, std::mt19937 &rng, bool long_header)
{
    // Random bytes go everywhere first, then each text field gets a terminator in its last byte.
    auto *bytes = reinterpret_cast<unsigned char *>(&h);
    for (std::size_t i = 0; i < sizeof h; ++i)
        bytes[i] = static_cast<unsigned char>(rng());
    h.hdr_080[sizeof h.hdr_080 - 1] = '\0';
    h.hdr_246[sizeof h.hdr_246 - 1] = '\0';
    h.hdr_258[sizeof h.hdr_258 - 1] = '\0';
    h.hdr_320[sizeof h.hdr_320 - 1] = '\0';
    h.hdr_534[sizeof h.hdr_534 - 1] = '\0';
    if (!long_header) {
        // The short header's file size less the header record's file offset. Struct bytes from
        // there on are zeroed, since they must read back as zero.
        constexpr std::size_t kShortEnd = DAT_HEADER_SIZE_SHORT - DATA_HEADER_OFFSET;
        std::memset(bytes + kShortEnd, 0, sizeof h - kShortEnd);
    }
}

void write_file(const std::string &path, const DataSet &ds)
{
    // ASSERT inside a void helper ends only this helper on failure, not the calling test.
    ASSERT_EQ(dat_write_file(path.c_str(), &ds.ident, &ds.header, ds.in(), ds.ph()), 0);
}

void put_be16(std::string &b, std::size_t at, uint16_t v)
{
    // Big-endian, high byte first; these helpers patch fields of a written file in place.
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v);
}

void put_be32(std::string &b, std::size_t at, uint32_t v)
{
    put_be16(b, at, static_cast<uint16_t>(v >> 16));
    put_be16(b, at + 2, static_cast<uint16_t>(v));
}

// The largest single block asked of the allocation hooks while installed.
std::size_t g_largest = 0;

void *noting_alloc(size_t size)
{
    // Records the size, then defers to the C allocator.
    g_largest = std::max(g_largest, size);
    return std::malloc(size);
}

void *noting_realloc(void *block, size_t size)
{
    g_largest = std::max(g_largest, size);
    return std::realloc(block, size);
}

class NotedAllocations {
public:
    NotedAllocations()
    {
        // Fetches the installed hooks and replaces only allocate and reallocate. The reset comes
        // after installation, so no earlier allocation is noted.
        u_mem_hooks hooks;
        u_set_mem_hooks(nullptr, &hooks);
        hooks.allocate = noting_alloc;
        hooks.reallocate = noting_realloc;
        u_set_mem_hooks(&hooks, nullptr);
        g_largest = 0;
    }
    // Passing nullptr uninstalls the noting hooks when the object goes out of scope.
    ~NotedAllocations() { u_set_mem_hooks(nullptr, nullptr); }
    std::size_t largest() const { return g_largest; }
};

}  // namespace

TEST(DatRead, EveryHeaderFormatReadsBackAsWritten)
{
    struct Case {
        const char *what;
        bool header, long_header, intens, phase;
        // Cover no header record, short headers with phase_res 1 and 2, and long headers, with and
        // without each matrix.
        int16_t phase_res;
    } const cases[] = {
        {"format 1, phase only, no header record", false, false, false, true, 0},
        {"format 1, intensity and phase", true, false, true, true, 1},
        {"format 2", true, false, true, true, 2},
        {"format 3", true, true, true, true, 0},
        {"format 3, intensity only", true, true, true, false, 2},
    };
    for (const Case &c : cases) {
        TempDir dir;
        // Seeded per case, so each case's header bytes are repeatable.
        std::mt19937 rng(42);
        DataSet ds;
        ds.ident = data_ident{-7, "identification", 1, -2, 32767};
        if (c.header) {
            fill_header(ds.header, rng, c.long_header);
            ds.header.phase_res = c.phase_res;
            if (c.long_header)
                ds.header.hdr_1454[0] = 1;  // makes the header long whatever else it holds
        }
        if (c.intens)
            ds.set_intens(-3, 4, 200, 100, 2, 65535);  // 40000 elements, more than one write chunk
        if (c.phase)
            ds.set_phase(10, -20, 33, 17);
        const std::string path = dir.file("set.dat");
        write_file(path, ds);
        const ReadBack r(path);
        ASSERT_EQ(r.rc, 0) << c.what;
        expect_same(ds, r, c.what);
    }
}

// Random data sets: what goes in comes out, and writing what came out gives the same
// file again byte for byte.
TEST(DatRead, RandomDataSetsRoundTrip)
{
    // A fixed seed, so a failing round can be run again exactly.
    std::mt19937 rng(20261212);
    TempDir dir;
    const std::string first = dir.file("first.dat");
    const std::string second = dir.file("second.dat");
    for (int round = 0; round < 150; ++round) {
        DataSet ds;
        // Returns a value in [lo, hi], both ends included, narrowed to int16_t.
        const auto pick = [&rng](int lo, int hi) { return static_cast<int16_t>(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1))); };
        ds.ident.code = pick(-32768, 32767);
        ds.ident.num1 = pick(-32768, 32767);
        std::snprintf(ds.ident.text, sizeof ds.ident.text, "round %d", round);
        // form cycles through three header kinds. 0 is short with phase_res at most 1, 1 is short
        // with phase_res from 2, and 2 is long with hdr_838 set.
        const int form = round % 3;
        fill_header(ds.header, rng, form == 2);
        ds.header.phase_res = form == 1 ? pick(2, 100) : pick(-5, 1);
        if (form == 2)
            ds.header.hdr_838 = pick(1, 1000);
        // 0 writes intensity only, 1 phase only, and 2 both.
        const int which = pick(0, 2);  // intensity, phase, or both
        if (which != 1)
            ds.set_intens(pick(-100, 100), pick(-100, 100), pick(1, 30), pick(1, 30), pick(1, 4), static_cast<uint16_t>(rng()));
        if (which != 0) {
            ds.set_phase(pick(-100, 100), pick(-100, 100), pick(1, 40), pick(1, 40));
            // Replaces the patterned values with random ones, about a quarter of them
            // PHASE_NO_DATA.
            for (int32_t &v : ds.phase_values)
                v = rng() % 4 == 0 ? PHASE_NO_DATA : static_cast<int32_t>(rng());
        }
        const std::string what = "round " + std::to_string(round);
        write_file(first, ds);
        const ReadBack r(first);
        ASSERT_EQ(r.rc, 0) << what;
        expect_same(ds, r, what);
        ASSERT_EQ(dat_write_file(second.c_str(), &r.ident, &r.header, &r.intens, &r.phase), 0) << what;
        ASSERT_EQ(vx::test::read_file(second), vx::test::read_file(first)) << what;
    }
}

TEST(DatRead, DamagedFilesAreRefusedWithTheirCode)
{
    TempDir dir;
    DataSet ds;
    ds.set_intens(0, 0, 2, 2, 1, 7);
    ds.set_phase(0, 0, 2, 2);
    const std::string good_path = dir.file("good.dat");
    write_file(good_path, ds);
    const std::string good = vx::test::read_file(good_path);
    // The 2 x 2 x 1 intensity is 4 two-byte values (8 bytes), and the 2 x 2 phase is 4 four-byte
    // values (16 bytes). The 834 bytes before them hold everything else.
    ASSERT_EQ(good.size(), 834u + 8u + 16u);

    struct Case {
        const char *what;
        std::string bytes;
        int code;
    };
    // Returns a copy of the good file with one edit applied.
    auto changed = [&good](auto change) {
        std::string b = good;
        change(b);
        return b;
    };
    // Each patched offset is the field its case name gives. A cut at 838 ends four bytes into the
    // 8-byte intensity block.
    const Case cases[] = {
        {"empty file", "", ERR_PREMATURE_EOF},
        {"three bytes of a magic number", good.substr(0, 3), ERR_PREMATURE_EOF},
        {"magic number only", good.substr(0, 4), ERR_PREMATURE_EOF},
        {"cut in the header", good.substr(0, 500), ERR_PREMATURE_EOF},
        {"cut in the intensity", good.substr(0, 838), ERR_PREMATURE_EOF},
        {"cut in the phase", good.substr(0, good.size() - 1), ERR_PREMATURE_EOF},
        {"wrong magic", changed([](std::string &b) { b[3] = 0x72; }), ERR_NOT_A_DATA_FILE},
        {"XYZ text", "Vexa XYZ Data File - Format 1\n", ERR_NOT_A_DATA_FILE},
        {"format number not the magic's", changed([](std::string &b) { put_be16(b, 4, 2); }), ERR_CORRUPT_DATA_FILE},
        {"long header size in format 1", changed([](std::string &b) { put_be32(b, 6, 4096); }), ERR_CORRUPT_DATA_FILE},
        {"negative phase width", changed([](std::string &b) { put_be16(b, 68, 0xFFFE); }), ERR_CORRUPT_DATA_FILE},
        {"negative buckets", changed([](std::string &b) { put_be16(b, 56, 0xFFFF); }), ERR_CORRUPT_DATA_FILE},
        {"phase size not the geometry's", changed([](std::string &b) { put_be32(b, 72, 20); }), ERR_CORRUPT_DATA_FILE},
        {"intensity size not the geometry's", changed([](std::string &b) { put_be32(b, 60, 0); }), ERR_CORRUPT_DATA_FILE},
        {"phase height the size field disagrees with", changed([](std::string &b) { put_be16(b, 70, 3); }), ERR_CORRUPT_DATA_FILE},
        // The largest geometry, with size fields that agree with it: the file is far
        // too short for it, which is known before anything is allocated.
        {"4 GiB of phase declared", changed([](std::string &b) {
             put_be16(b, 68, 32767);
             put_be16(b, 70, 32767);
             put_be32(b, 72, 32767u * 32767u * 4u);
         }), ERR_PREMATURE_EOF},
        {"2 GiB of intensity declared", changed([](std::string &b) {
             // 32767 x 32767 two-byte values comes to just under 2 GiB. The size field agrees, so
             // only the length check can refuse it.
             put_be16(b, 52, 32767);
             put_be16(b, 54, 32767);
             put_be32(b, 60, 32767u * 32767u * 2u);
         }), ERR_PREMATURE_EOF},
    };
    const std::string path = dir.file("case.dat");
    for (const Case &c : cases) {
        vx::test::write_file(path, c.bytes);
        // Made after the file is written, so only the read's allocations are noted.
        const NotedAllocations noted;
        const ReadBack r(path);
        EXPECT_EQ(r.rc, c.code) << c.what << ": " << err_name(r.rc);
        EXPECT_TRUE(r.empty()) << c.what;
        // No block may exceed the good file's 858 bytes, even when a case declares gigabytes.
        EXPECT_LE(noted.largest(), good.size()) << c.what;
    }

    const ReadBack missing(dir.file("none.dat"));
    EXPECT_EQ(missing.rc, ERR_CANT_OPEN_FILE);
    EXPECT_TRUE(missing.empty());
    // Reading a directory must fail with some code and still leave the records cleared.
    const ReadBack folder(dir.path().string());
    EXPECT_NE(folder.rc, 0);
    EXPECT_TRUE(folder.empty());
}

TEST(DatRead, RefusesNullArguments)
{
    data_ident id;
    data_header h;
    intens_matrix in;
    phase_matrix ph;
    EXPECT_EQ(dat_read_file(nullptr, &id, &h, &in, &ph), ERR_INVALID_PARAM);
    EXPECT_EQ(in.data, nullptr);  // the records were cleared all the same
    // A null ident or phase pointer is refused the same way as a null path.
    EXPECT_EQ(dat_read_file("x.dat", nullptr, &h, &in, &ph), ERR_INVALID_PARAM);
    EXPECT_EQ(dat_read_file("x.dat", &id, &h, &in, nullptr), ERR_INVALID_PARAM);
}

// What the writer cannot make but another program can: texts that fill their field
// without a NUL, and bytes after the phase array.
TEST(DatRead, ForeignFilesReadSafely)
{
    TempDir dir;
    DataSet ds;
    ds.set_phase(1, 2, 3, 1);
    const std::string path = dir.file("foreign.dat");
    write_file(path, ds);
    std::string b = vx::test::read_file(path);
    std::memset(b.data() + 12, 'T', 30);  // identification text, no NUL
    std::memset(b.data() + 80, 'A', 82);  // hdr_080, no NUL
    // Bytes after the phase array are ignored, as rc 0 and the phase count show.
    b += "trailing bytes of something else";
    vx::test::write_file(path, b);

    const ReadBack r(path);
    ASSERT_EQ(r.rc, 0) << err_name(r.rc);
    // The reader keeps one byte for the terminator: 30 bytes of text give a 29-character string,
    // and 82 bytes of hdr_080 give 81.
    EXPECT_EQ(std::string(r.ident.text), std::string(29, 'T'));
    EXPECT_EQ(std::string(r.header.hdr_080), std::string(81, 'A'));
    EXPECT_EQ(r.phase.count, 3);
    EXPECT_TRUE(std::equal(ds.phase_values.begin(), ds.phase_values.end(), r.phase.data));
}

#ifndef _WIN32
// A stream whose size is not known beforehand (a named pipe): a whole file reads as
// from the disk, and a cut one that declares a large phase array costs memory in
// proportion to what arrived, not to what it declared.
TEST(DatRead, PipesAreReadInGrowingPieces)
{
    TempDir dir;
    DataSet ds;
    ds.set_phase(0, 0, 700, 500);  // 1.4 MB: more than one piece
    const std::string path = dir.file("whole.dat");
    write_file(path, ds);
    const std::string whole = vx::test::read_file(path);
    // Keeps the 834 bytes before the data and 3000 bytes of phase. It then declares a 32767 x
    // 32767 phase array with a size field that agrees.
    std::string cut = whole.substr(0, 834 + 3000);
    // A const reference lets the loop take both buffers' addresses in one list of const
    // std::string pointers.
    const std::string &cut_file = cut;
    put_be16(cut, 68, 32767);
    put_be16(cut, 70, 32767);
    put_be32(cut, 72, 32767u * 32767u * 4u);

    const std::string fifo = dir.file("pipe");
    // Creates the named pipe through the shell's mkfifo, which needs a POSIX system; hence the
    // _WIN32 guard.
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    for (const std::string *bytes : {&whole, &cut_file}) {
        // Opening a FIFO for writing blocks until a reader opens it, so the feeder writes on its
        // own thread while ReadBack reads.
        std::thread feeder([&] { vx::test::write_file(fifo, *bytes); });
        const NotedAllocations noted;
        const ReadBack r(fifo);
        feeder.join();
        if (bytes == &whole) {
            ASSERT_EQ(r.rc, 0) << err_name(r.rc);
            expect_same(ds, r, "pipe");
        } else {
            EXPECT_EQ(r.rc, ERR_PREMATURE_EOF) << err_name(r.rc);
            EXPECT_TRUE(r.empty());
            // Memory stays within 1 MiB although about 4 GiB of phase is declared, so the pipe is
            // read in pieces sized by what arrives.
            EXPECT_LE(noted.largest(), std::size_t{1} << 20);
        }
    }
}
#endif
