// gridinfo: shows what a data set holds, in either of its file forms, and converts
// it back to text or draws its phase map.
//
//   gridinfo [options] input
//       input = an XYZ text data file or a binary data file (told apart by content)
//       -x file   write the data set as XYZ text (the reverse of gridconv)
//       -p file   draw the phase map as a PNG picture
//       -u unit   name of the length unit, for the report and the picture
//       -f        write outputs even if files of those names exist
//
// The report goes to standard output: the file's kind, the identification, the
// header's texts, the geometry, the phase scale and the phase statistics (points
// with and without data; minimum, maximum, mean and rms about the mean, in the
// lengths the XYZ format writes: counts times the phase scale). Everything else
// (failures, and a line per output written) goes to standard error.
//
// Exit status, as gridconv's: 0 done, 1 bad command line (usage text printed; also
// -p in a build without PNG support), 2 input missing, 3 an output exists and -f
// was not given, or an output is the input, 4 error while reading the input, 5
// error while writing an output.
//
// The command line follows gridconv's rules: options and the path mix freely; an
// option is known by its second character alone (-force is -f); an argument that
// begins with a hyphen is never a path, nor an option's value. A path that begins
// with a UTF-16 byte-order mark (bytes FF FE or FE FF) is refused (status 1), as
// gridconv refuses it. Outputs are put in place whole, as gridconv's: without -f
// never over a file that exists, even one that appears while the input is read.
#include <cstdio>
#include <cstring>
#include <string>

#include "converter/command_line.hpp"
#include "core/errors.h"
#include "core/file_primitives.h"
#include "datafiles/xyz_write.hpp"
#include "gridinfo/data_set_file.hpp"
#include "gridinfo/phase_picture.hpp"
#include "gridinfo/phase_stats.hpp"
#include "gridinfo/png_file.hpp"
#include "gridinfo/report.hpp"
#include "platform/files.hpp"

namespace {

using namespace vx::command;

struct CommandLine {
    const char *input = nullptr;
    const char *xyz_output = nullptr;
    const char *png_output = nullptr;
    const char *unit = nullptr;  // "XYZ units" unless named
    bool overwrite = false;
};

int usage()
{
    std::fputs("\nUsage:  gridinfo [options] input\n"
               "\tinput  = existing Vexa XYZ or binary data file\n"
               "\n\tOptions:\n"
               "\t\t-x file\twrites the data set as Vexa XYZ text to file\n"
               "\t\t-p file\twrites the phase map as a PNG picture to file\n"
               "\t\t-u unit\tnames the length unit (default: XYZ units)\n"
               "\t\t-f\twrites outputs even if files already exist\n",
               stderr);
    return kBadCommandLine;
}

// An option's value: the next argument, which must be there and must not look like
// an option. A value given twice is refused rather than guessed at.
bool take_value(int argc, char **argv, int &i, const char *&value)
{
    if (value != nullptr)
        return false;
    if (i + 1 >= argc || argv[i + 1][0] == '-')
        return false;
    value = argv[++i];
    return true;
}

bool parse(int argc, char **argv, CommandLine &cmd)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            if (cmd.input != nullptr)
                return false;
            cmd.input = arg;
            continue;
        }
        bool ok = true;
        switch (arg[1]) {
        case 'f': cmd.overwrite = true; break;
        case 'x': ok = take_value(argc, argv, i, cmd.xyz_output); break;
        case 'p': ok = take_value(argc, argv, i, cmd.png_output); break;
        case 'u': ok = take_value(argc, argv, i, cmd.unit); break;
        default: ok = false;
        }
        if (!ok)
            return false;
    }
    if (cmd.input == nullptr)
        return false;
    // Both outputs to one file would leave only the second.
    return cmd.xyz_output == nullptr || cmd.png_output == nullptr || std::strcmp(cmd.xyz_output, cmd.png_output) != 0;
}

// The checks an output passes before the input is read; a failure is reported and
// gives the exit status.
int check_output(const CommandLine &cmd, const char *output)
{
    if (output == nullptr)
        return kDone;
    if (u_file_exists(output) && !cmd.overwrite) {
        std::fprintf(stderr, "Unable to write \"%s\" because...\n\t\"%s\" already exists\n", output, output);
        return kOutputExists;
    }
    if (vx::platform::same_file(cmd.input, output)) {
        std::fprintf(stderr, "Unable to write \"%s\" because...\n\t\"%s\" is the input file\n", output, output);
        return kOutputExists;
    }
    return kDone;
}

// The outcome of one write, reported as gridconv reports its own.
int written(const char *output, const char *what, int rc, bool appeared)
{
    if (appeared) {
        std::fprintf(stderr, "Unable to write \"%s\" because...\n\t\"%s\" already exists\n", output, output);
        return kOutputExists;
    }
    if (rc != 0) {
        std::fprintf(stderr, "Unable to write \"%s\" because...\n", output);
        std::fprintf(stderr, "\tthere was an error writing to the file \"%s\"\n", output);
        std::fprintf(stderr, "\t%s\n", err_name(rc));
        return kWriteError;
    }
    std::fprintf(stderr, "Wrote %s \"%s\"\n", what, output);
    return kDone;
}

}  // namespace

int main(int argc, char **argv)
{
    CommandLine cmd;
    if (!parse(argc, argv, cmd))
        return usage();
    if (cmd.png_output != nullptr && !vx::gridinfo::png_supported()) {
        std::fputs("gridinfo: -p is not available: built without PNG support\n", stderr);
        return kBadCommandLine;
    }
    if (refuse_marked_path("gridinfo", cmd.input) || refuse_marked_path("gridinfo", cmd.xyz_output) ||
        refuse_marked_path("gridinfo", cmd.png_output))
        return kBadCommandLine;

    if (!u_file_exists(cmd.input)) {
        std::fprintf(stderr, "Unable to inspect \"%s\" because...\n\t\"%s\" does not exist\n", cmd.input, cmd.input);
        return kInputMissing;
    }
    for (const char *output : {cmd.xyz_output, cmd.png_output})
        if (const int status = check_output(cmd, output); status != kDone)
            return status;

    vx::gridinfo::LoadedDataSet ds;
    if (const int rc = vx::gridinfo::load_data_set(cmd.input, ds); rc != 0) {
        std::fprintf(stderr, "Unable to inspect \"%s\" because...\n", cmd.input);
        std::fprintf(stderr, "\tthere was an error reading the file \"%s\"\n", cmd.input);
        std::fprintf(stderr, "\t%s\n", err_name(rc));
        return kReadError;
    }
    const vx::gridinfo::Lengths lengths = vx::gridinfo::lengths_of(ds.header, cmd.unit != nullptr ? cmd.unit : "XYZ units");
    const vx::gridinfo::PhaseStats stats = vx::gridinfo::phase_stats(ds.phase, lengths.per_count);
    const std::string report = vx::gridinfo::report_text(cmd.input, ds, stats, lengths);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);

    const auto placement = cmd.overwrite ? vx::platform::Placement::replace : vx::platform::Placement::no_replace;
    if (cmd.xyz_output != nullptr) {
        // A data set read from XYZ text has no intensity; its geometry then stays out
        // of the text too, as it was.
        const intens_matrix *intens = ds.intens.data != nullptr ? &ds.intens : nullptr;
        bool appeared = false;
        const int rc = vx::xyz_write_file_placed(cmd.xyz_output, placement, &appeared, &ds.ident, &ds.header, intens,
                                                 &ds.phase);
        if (const int status = written(cmd.xyz_output, "XYZ text", rc, appeared); status != kDone)
            return status;
    }
    if (cmd.png_output != nullptr) {
        // A picture needs a phase map with at least one point.
        int rc = ERR_INVALID_PARAM;
        bool appeared = false;
        if (ds.phase.data != nullptr) {
            const vx::gridinfo::Raster picture = vx::gridinfo::render_phase_picture(ds.phase, stats, lengths);
            rc = vx::gridinfo::write_png_file(cmd.png_output, picture, placement, &appeared);
        }
        if (const int status = written(cmd.png_output, "phase picture", rc, appeared); status != kDone)
            return status;
    }
    return kDone;
}
