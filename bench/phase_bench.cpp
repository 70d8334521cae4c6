// Where gridconv's time goes, phase by phase, on one XYZ file: each phase timed on
// its own in alternating rounds, medians printed in ms and in ns per point line.
//
//   phase_bench input.xyz directory [rounds]
//
// - reading: the file's bytes from the page cache, in the reader's 256 KiB reads;
// - page faults: first writes to a fresh block of the phase array's size, less
//   the same writes to a block already in memory (storing);
// - parsing: the whole reader on one thread, less reading, storing and faults;
// - second thread: what the reader's second thread saves;
// - writing: the binary file written to a new file as a stream; placing: what
//   the complete write over an existing output adds (forcing the file to the
//   disk, the rename that drops the old file);
// - the conversion as gridconv makes it, the output written while the input is
//   read and then put in place, against reading (two threads) and then writing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/hook_block.hpp"
#include "datafiles/dat_write.hpp"
#include "datafiles/dat_file.h"
#include "datafiles/xyz_file.h"
#include "datafiles/xyz_read_tuning.hpp"
#include "platform/file_handle.hpp"
#include "platform/files.hpp"
#include "platform/page_advice.hpp"
#include "platform/system.hpp"
#include "timing.hpp"

namespace {

using vx::bench::Clock;
using vx::bench::median;
using vx::bench::ms_since;

std::uint64_t faults()
{
    return vx::platform::page_faults().value_or(0);
}

struct DataSet {
    data_ident id{};
    data_header h{};
    intens_matrix intens{};
    phase_matrix phase{};
    DataSet()
    {
        intens_matrix_init(&intens);
        phase_matrix_init(&phase);
    }
    ~DataSet()
    {
        phase_matrix_free(&phase);
        intens_matrix_free(&intens);
    }
};

double time_read(const char *path, const std::string &dir, std::size_t share, std::uint64_t &faults_taken,
                 std::int64_t &points)
{
    vx::XyzReadTuning tuning;
    tuning.share_bytes = share;
    vx::set_xyz_read_tuning(tuning);
    DataSet ds;
    const std::uint64_t f0 = faults();
    const auto t0 = Clock::now();
    if (xyz_read_file(path, &ds.id, &ds.h, &ds.intens, &ds.phase) != 0) {
        std::fprintf(stderr, "phase_bench: cannot read %s\n", path);
        std::exit(1);
    }
    const double t = ms_since(t0);
    faults_taken = faults() - f0;
    points = ds.phase.count;
    (void)dir;
    return t;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: phase_bench input.xyz directory [rounds]\n");
        return 1;
    }
    const char *path = argv[1];
    const std::string dir = argv[2];
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    const std::string stream_path = dir + "/phase_stream.dat", file_path = dir + "/phase_file.dat";

    DataSet written;
    if (xyz_read_file(path, &written.id, &written.h, &written.intens, &written.phase) != 0)
        return 1;
    const auto n = static_cast<std::size_t>(written.phase.count);

    std::vector<double> reading, fresh, again, one, two, stream, whole, converted;
    std::vector<double> fault_counts, read_faults;
    std::vector<char> buffer(256u << 10);
    for (int r = 0; r < rounds; ++r) {
        {
            vx::platform::FileHandle f = vx::platform::open_file_handle(path, "rb");
            const auto t0 = Clock::now();
            std::uint64_t at = 0;
            while (const std::size_t got = vx::platform::read_at(f.get(), at, buffer.data(), buffer.size()).value_or(0))
                at += got;
            reading.push_back(ms_since(t0));
        }
        {
            const std::uint64_t f0 = faults();
            auto t0 = Clock::now();
            vx::HookPtr<std::int32_t> block = vx::hook_alloc<std::int32_t>(n);
            vx::platform::advise_large_pages(block.get(), n * 4);
            std::fill_n(block.get(), n, PHASE_NO_DATA);
            fresh.push_back(ms_since(t0));
            fault_counts.push_back(static_cast<double>(faults() - f0));
            t0 = Clock::now();
            std::fill_n(block.get(), n, 0);
            again.push_back(ms_since(t0));
        }
        std::uint64_t f1 = 0, f2 = 0;
        std::int64_t points = 0;
        one.push_back(time_read(path, dir, 0, f1, points));
        two.push_back(time_read(path, dir, vx::XyzReadTuning{}.share_bytes, f2, points));
        read_faults.push_back(static_cast<double>(f2));
        {
            std::remove(stream_path.c_str());  // a new file, as the converter's temporary is
            const auto t0 = Clock::now();
            std::FILE *f = std::fopen(stream_path.c_str(), "wb");
            if (f == nullptr || dat_write_stream(f, &written.id, &written.h, &written.intens, &written.phase) != 0)
                return 1;
            std::fclose(f);
            stream.push_back(ms_since(t0));
        }
        {
            const auto t0 = Clock::now();
            if (dat_write_file(file_path.c_str(), &written.id, &written.h, &written.intens, &written.phase) != 0)
                return 1;
            whole.push_back(ms_since(t0));
        }
        {
            vx::set_xyz_read_tuning(vx::XyzReadTuning{});
            DataSet ds;
            const auto t0 = Clock::now();
            int read_rc = 0;
            if (vx::convert_xyz_file(path, file_path.c_str(), {}, &ds.id, &ds.h, &ds.intens, &ds.phase, read_rc) != 0)
                return 1;
            converted.push_back(ms_since(t0));
        }
    }
    std::remove(stream_path.c_str());
    std::remove(file_path.c_str());

    const double lines = static_cast<double>(n);
    const double t_read = median(reading), t_fresh = median(fresh), t_again = median(again);
    const double t_one = median(one), t_two = median(two), t_stream = median(stream), t_whole = median(whole);
    auto row = [lines](const char *what, double t) {
        std::printf("  %-34s %7.2f ms  %6.2f ns/line\n", what, t, t * 1e6 / lines);
    };
    std::printf("phases: %.0f point lines, %d rounds, medians\n", lines, rounds);
    row("reading (page cache, 256 KiB reads)", t_read);
    row("parsing (one thread)", t_one - t_read - t_fresh);
    row("storing (block in memory)", t_again);
    row("page faults (fresh block)", t_fresh - t_again);
    std::printf("    %.0f faults on a fresh block, %.0f in the whole read\n", median(fault_counts), median(read_faults));
    row("reader, one thread", t_one);
    row("reader, two threads", t_two);
    row("second thread saves", t_one - t_two);
    row("writing (binary stream)", t_stream);
    row("placing (to disk, rename)", t_whole - t_stream);
    row("read, then write and place", t_two + t_whole);
    row("written while read, placed", median(converted));
    return 0;
}
