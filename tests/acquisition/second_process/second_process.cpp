// A second instrument application for the guard tests: initialises the
// acquisition system with the calibration file it is given and reports, on
// standard output, the result's catalogue name and everything the library
// printed.
//   acq_second_process CALIBRATION WINDOWS_DIRECTORY
// The library reads its INI file in the Windows directory (SystemRoot), which
// Windows sets for every new process: the test's own comes as an argument.
#include <cstdio>

#include "acquisition/acquisition.h"
#include "core/errors.h"
#include "core/print.h"
#include "instrument/sysinfo.h"
#include "platform/system.hpp"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 3;
    vx::platform::set_env_value("SystemRoot", argv[2]);
    u_set_print_hook(u_print_stdout);
    sysInfo info;
    sys_info_init(&info);
    const int rc = acq_mgrinit(&info, 1, argv[1]);
    std::printf("result=%s\n", err_name(rc));
    acq_shutdown();
    return rc == 0 ? 0 : 1;
}
