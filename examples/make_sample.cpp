// Writes a small sample data set as an XYZ file: a shallow spherical cap on a
// 64 x 48 grid, with the corners outside the round part as points without data.
//
//   make_sample output.xyz
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "datafiles/xyz_file.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample output.xyz\n");
        return 1;
    }
    data_ident ident{};
    std::snprintf(ident.text, sizeof ident.text, "sample cap");
    data_header header{};
    std::snprintf(header.hdr_080, sizeof header.hdr_080, "Spherical cap, radius 50 mm");
    std::snprintf(header.hdr_320, sizeof header.hdr_320, "made by make_sample");
    header.hdr_164 = 0.5f;   // the three factors of the phase scale
    header.hdr_176 = 0.6328f;
    header.hdr_168 = 1.0f;
    header.phase_res = 1;
    header.hdr_360 = 0.0125f;  // lateral resolution, mm per pixel

    phase_matrix phase{};
    phase.x0 = 10;
    phase.y0 = 20;
    phase.width = 64;
    phase.height = 48;
    std::vector<int32_t> counts(static_cast<std::size_t>(phase.width) * static_cast<std::size_t>(phase.height));
    phase.data = counts.data();
    phase.count = static_cast<int32_t>(counts.size());

    const double scale_nm = 0.5 * 0.6328 * 1.0 / 32768 * 1e6;  // length of one count
    const double radius_px = 23.5;
    for (int row = 0; row < phase.height; ++row) {
        for (int col = 0; col < phase.width; ++col) {
            const double dx = col - 31.5, dy = row - 23.5;
            const double r2 = dx * dx + dy * dy;
            int32_t &e = counts[static_cast<std::size_t>(row * phase.width + col)];
            if (r2 > radius_px * radius_px) {
                e = PHASE_NO_DATA;
                continue;
            }
            // Sag of a 50 mm sphere at r pixels of 12.5 um, in nanometres.
            const double r_mm = std::sqrt(r2) * 0.0125;
            const double sag_nm = (50.0 - std::sqrt(50.0 * 50.0 - r_mm * r_mm)) * 1e6;
            e = static_cast<int32_t>(std::lround(sag_nm / scale_nm));
        }
    }

    const int rc = xyz_write_file(argv[1], &ident, &header, nullptr, &phase);
    if (rc != 0) {
        std::fprintf(stderr, "make_sample: %s\n", err_name(rc));
        return 1;
    }
    return 0;
}
