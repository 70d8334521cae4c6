// gridconv: converts an XYZ text data set into a binary data file.
//
//   gridconv [options] input output      options: -f  overwrite an existing output
//
// Exit status: 0 converted, 1 bad command line, 2 input missing, 3 output exists,
// 4 read error, 5 write error. Everything is reported on standard error; nothing
// goes to standard output.
//
// The output never replaces data by halves: it is written beside its final name and
// put there only when complete. Without -f it is put there only while nothing has
// that name, so an output that appears while the input is read is not overwritten
// either (status 3, "already exists"). With -f an output that is the input itself
// (the same path, a link to it) is refused before anything is written (status 3,
// "is the input file"). A path argument that begins with a UTF-16 byte-order mark
// (bytes FF FE or FE FF) is refused as a bad command line (status 1): the library
// would read such a path as UTF-16 and run past the end of the argument.
#include <cstdio>

#include "core/errors.h"
#include "core/file_primitives.h"
#include "datafiles/dat_file.h"
#include "datafiles/dat_write.hpp"
#include "datafiles/xyz_file.h"
#include "platform/files.hpp"

namespace {

enum ExitStatus {
    kConverted = 0,
    kBadCommandLine = 1,
    kInputMissing = 2,
    kOutputExists = 3,
    kReadError = 4,
    kWriteError = 5,
};

struct CommandLine {
    const char *input = nullptr;
    const char *output = nullptr;
    bool overwrite = false;
};

int usage()
{
    std::fputs("\nUsage:  gridconv [options] input output\n"
               "\tinput  = existing Vexa XYZ data file\n"
               "\toutput = Vexa binary data file to create\n"
               "\n\tOptions:\n"
               "\t\t-f\twrites output even if file already exists\n",
               stderr);
    return kBadCommandLine;
}

// Options and paths mix freely. An option is known by its second character alone,
// so "-force" is -f; an argument that begins with a hyphen is never a path.
bool parse(int argc, char **argv, CommandLine &cmd)
{
    if (argc < 3)
        return false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] == '-') {
            if (arg[1] != 'f')
                return false;
            cmd.overwrite = true;
        } else if (cmd.input == nullptr) {
            cmd.input = arg;
        } else if (cmd.output == nullptr) {
            cmd.output = arg;
        } else {
            return false;
        }
    }
    return cmd.input != nullptr && cmd.output != nullptr;
}

void heading(const CommandLine &cmd)
{
    std::fprintf(stderr, "Unable to convert \"%s\" to \"%s\" because...\n", cmd.input, cmd.output);
}

// A path the library would take for a UTF-16 one (its first two bytes a byte-order
// mark, by the library's wide-path convention): refused, named by its bytes.
bool refuse_marked_path(const char *path)
{
    const auto *b = reinterpret_cast<const unsigned char *>(path);
    if (!((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        return false;
    std::fprintf(stderr, "gridconv: a path may not begin with the bytes %02X %02X (a UTF-16 byte-order mark)\n",
                 static_cast<unsigned char>(path[0]), static_cast<unsigned char>(path[1]));
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    CommandLine cmd;
    if (!parse(argc, argv, cmd))
        return usage();
    if (refuse_marked_path(cmd.input) || refuse_marked_path(cmd.output))
        return kBadCommandLine;

    if (!u_file_exists(cmd.input)) {
        heading(cmd);
        std::fprintf(stderr, "\t\"%s\" does not exist\n", cmd.input);
        return kInputMissing;
    }
    if (u_file_exists(cmd.output) && !cmd.overwrite) {
        heading(cmd);
        std::fprintf(stderr, "\t\"%s\" already exists\n", cmd.output);
        return kOutputExists;
    }
    if (vx::platform::same_file(cmd.input, cmd.output)) {
        heading(cmd);
        std::fprintf(stderr, "\t\"%s\" is the input file\n", cmd.output);
        return kOutputExists;
    }

    std::fprintf(stderr, "Converting \"%s\" to \"%s\"\n", cmd.input, cmd.output);
    // The records live until the process ends, and their element blocks with them.
    static data_ident ident;
    static data_header header;
    static intens_matrix intens;
    static phase_matrix phase;

    int rc = xyz_read_file(cmd.input, &ident, &header, &intens, &phase);
    if (rc != 0) {
        heading(cmd);
        std::fprintf(stderr, "\tthere was an error reading the file \"%s\"\n", cmd.input);
        std::fprintf(stderr, "\t%s\n", err_name(rc));
        return kReadError;
    }
    bool appeared = false;
    rc = vx::dat_write_file_placed(cmd.output,
                                   cmd.overwrite ? vx::platform::Placement::replace : vx::platform::Placement::no_replace,
                                   &appeared, &ident, &header, &intens, &phase);
    if (appeared) {
        heading(cmd);
        std::fprintf(stderr, "\t\"%s\" already exists\n", cmd.output);
        return kOutputExists;
    }
    if (rc != 0) {
        heading(cmd);
        std::fprintf(stderr, "\tthere was an error writing to the file \"%s\"\n", cmd.output);
        std::fprintf(stderr, "\t%s\n", err_name(rc));
        return kWriteError;
    }
    std::fprintf(stderr, "Conversion from \"%s\" to \"%s\" successful\n", cmd.input, cmd.output);
    return kConverted;
}
