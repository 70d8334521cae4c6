// A second instrument application for the guard tests: initialises the
// acquisition system with the calibration file it is given and reports, on
// standard output, the result's catalogue name and everything the library
// printed.
//   acq_second_process CALIBRATION
#include <cstdio>

#include "acquisition/acquisition.h"
#include "core/errors.h"
#include "core/print.h"
#include "instrument/sysinfo.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        return 3;
    u_set_print_hook(u_print_stdout);
    sysInfo info;
    sys_info_init(&info);
    const int rc = acq_mgrinit(&info, 1, argv[1]);
    std::printf("result=%s\n", err_name(rc));
    acq_shutdown();
    return rc == 0 ? 0 : 1;
}
