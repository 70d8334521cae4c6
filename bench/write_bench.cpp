// xyz_write_file against a classic fprintf writer of the same text, on the benchmark
// data set, in alternating rounds; prints medians, throughput and the ratio, and
// whether both texts are the same.
//
//   write_bench [directory] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dataset.hpp"
#include "timing.hpp"
#include "datafiles/xyz_file.h"

namespace {

// The classic writer: one fprintf per line, the formats of the XYZ file.
int classic_write(const char *path, const data_ident &id, const data_header &h, const phase_matrix &p)
{
    // Opens in text mode and gives 1 when the file cannot be created, the same failure code that
    // main checks for xyz_write_file.
    std::FILE *f = std::fopen(path, "w");
    if (!f)
        return 1;
    std::fprintf(f, "Vexa XYZ Data File - Format 1\n");
    // The padded string fields pad short text to the given width but do not truncate longer text,
    // so the quoted field can be wider than 29.
    std::fprintf(f, "%hd %hd %hd %hd \"%-*s\"\n", id.code, id.num1, id.num2, id.num3, 29, id.text);
    std::fprintf(f, "%hd %hd %hd %hd %hd %hd\n", 0, 0, 0, 0, 0, 0);
    std::fprintf(f, "%hd %hd %hd %hd\n", p.x0, p.y0, p.width, p.height);
    std::fprintf(f, "\"%-*s\"\n", 81, h.hdr_080);
    std::fprintf(f, "\"%-*s\"\n", 39, h.hdr_320);
    std::fprintf(f, "\"%-*s\"\n", 39, h.hdr_258);
    std::fprintf(f, "%d %g %g %g %g %g %g %d\n", h.hdr_162, h.hdr_164, h.hdr_168, h.hdr_172, h.hdr_176, h.hdr_180,
                 h.hdr_184, h.hdr_076);
    std::fprintf(f, "%hd %hd %hd %hd %hd %hd \"%-*s\"\n", h.hdr_234, h.hdr_236, h.hdr_238, h.hdr_240, h.hdr_242,
                 h.hdr_244, 11, h.hdr_246);
    std::fprintf(f, "%hd %hd %hd %hd %hd %hd %g %g %d %d\n", h.hdr_188, h.hdr_190, h.hdr_192, h.hdr_196, h.hdr_194,
                 h.hdr_202, h.hdr_204, h.hdr_498, h.hdr_210, h.hdr_214);
    std::fprintf(f, "%hd %hd %d %hd %g %hd %hd %hd %hd\n", h.phase_res, h.hdr_300, h.hdr_220, h.hdr_224, h.hdr_226,
                 h.hdr_230, h.hdr_364, h.hdr_232, h.hdr_298);
    std::fprintf(f, "%hd \"%-*s\"\n", h.hdr_302, 27, h.hdr_534);
    std::fprintf(f, "%g %g\n", h.hdr_360, h.hdr_198);
    std::fprintf(f, "#\n");
    // Each stored integer is multiplied by this factor: the product of three header values,
    // divided by the count that data_phase_counts gives for phase_res, times 1e6.
    const double scale = double(h.hdr_164) * double(h.hdr_176) * double(h.hdr_168) / data_phase_counts(h.phase_res) *
                         1000000.0;
    // The cells are walked row by row with x fastest, one element per cell, so data must hold
    // width times height values; printed coordinates start at x0 and y0.
    const int32_t *e = p.data;
    for (int y = p.y0; y < p.y0 + p.height; ++y)
        for (int x = p.x0; x < p.x0 + p.width; ++x, ++e) {
            // Cells marked PHASE_NO_DATA become the words "No Data" rather than a scaled number.
            if (*e == PHASE_NO_DATA)
                std::fprintf(f, "%d %d No Data\n", x, y);
            else
                std::fprintf(f, "%d %d %.8g\n", x, y, *e * scale);
        }
    std::fprintf(f, "#\n");
    // The result of fclose is checked because buffered data is only flushed there, and a failed
    // flush must count as a failed write.
    return std::fclose(f) == 0 ? 0 : 1;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

using vx::bench::median;

int main(int argc, char **argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    vx::bench::Dataset ds;
    vx::bench::make_dataset(ds);
    const std::string ours = dir + "/write_bench_ours.xyz", classic = dir + "/write_bench_classic.xyz";

    using clock = std::chrono::steady_clock;
    std::vector<double> t_ours, t_classic;
    // Each round runs our writer first and then the classic one, so both see similar cache and
    // disk conditions.
    for (int r = 0; r < rounds; ++r) {
        auto t0 = clock::now();
        // The intensity matrix is passed as null, matching the classic writer, which writes phase
        // lines only.
        if (xyz_write_file(ours.c_str(), &ds.ident, &ds.header, nullptr, &ds.phase) != 0)
            return 1;
        auto t1 = clock::now();
        if (classic_write(classic.c_str(), ds.ident, ds.header, ds.phase) != 0)
            return 1;
        auto t2 = clock::now();
        t_ours.push_back(std::chrono::duration<double>(t1 - t0).count());
        t_classic.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    const std::string a = slurp(ours), b = slurp(classic);
    // Our file's size in decimal megabytes serves both throughputs, because the two files are the
    // same size when the texts match.
    const double mb = static_cast<double>(a.size()) / 1e6;
    std::printf("writer: %.1f MB of XYZ text, %d rounds each, alternating\n", mb, rounds);
    std::printf("  xyz_write_file   median %.3f s  %7.1f MB/s\n", median(t_ours), mb / median(t_ours));
    std::printf("  fprintf writer   median %.3f s  %7.1f MB/s\n", median(t_classic), mb / median(t_classic));
    // The classic time over ours, so 2.0 s against 0.5 s prints 4.00x; above 1 means
    // xyz_write_file is faster.
    std::printf("  ratio %.2fx   texts identical: %s\n", median(t_classic) / median(t_ours), a == b ? "yes" : "NO");
    std::remove(ours.c_str());
    std::remove(classic.c_str());
    // Exit code 2 marks differing texts, kept apart from 1 for a failed write.
    return a == b ? 0 : 2;
}
