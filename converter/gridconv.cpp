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

#include "converter/command_line.hpp"
#include "core/errors.h"
#include "core/file_primitives.h"
#include "datafiles/dat_file.h"
#include "datafiles/dat_write.hpp"
#include "datafiles/xyz_file.h"
#include "platform/files.hpp"

namespace {

using namespace vx::command;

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

}  // namespace

int main(int argc, char **argv)
{
    CommandLine cmd;
    if (!parse(argc, argv, cmd))
        return usage();
    if (refuse_marked_path("gridconv", cmd.input) || refuse_marked_path("gridconv", cmd.output))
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

    // The output is written while the input is read, and put in place once both
    // are complete.
    bool appeared = false;
    vx::AtomicWriteOptions options;
    options.placement = cmd.overwrite ? vx::platform::Placement::replace : vx::platform::Placement::no_replace;
    options.target_existed = &appeared;
    int read_rc = 0;
    const int rc = vx::convert_xyz_file(cmd.input, cmd.output, options, &ident, &header, &intens, &phase, read_rc);
    if (read_rc != 0) {
        heading(cmd);
        std::fprintf(stderr, "\tthere was an error reading the file \"%s\"\n", cmd.input);
        std::fprintf(stderr, "\t%s\n", err_name(read_rc));
        return kReadError;
    }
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
    return kDone;
}
