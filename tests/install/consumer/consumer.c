/* Converts an XYZ data set into a binary data file through the installed
 * library's C interface, and names a catalogue code: what a C application does.
 *   consumer INPUT.xyz OUTPUT.dat   exit 0 when both steps worked */
#include <stdio.h>
#include <string.h>

#include "core/errors.h"
#include "datafiles/dat_file.h"
#include "datafiles/xyz_file.h"

int main(int argc, char **argv)
{
    data_ident ident;
    data_header header;
    intens_matrix intens;
    phase_matrix phase;
    int rc;

    if (argc != 3)
        return 2;
    if (strcmp(err_name(ERR_ZOOM_TIMEOUT), "ERR_ZOOM_TIMEOUT") != 0)
        return 3;
    intens_matrix_init(&intens);
    phase_matrix_init(&phase);
    rc = xyz_read_file(argv[1], &ident, &header, &intens, &phase);
    if (rc == 0)
        rc = dat_write_file(argv[2], &ident, &header, &intens, &phase);
    printf("%s %dx%d\n", err_name(rc), phase.width, phase.height);
    intens_matrix_free(&intens);
    phase_matrix_free(&phase);
    return rc == 0 ? 0 : 1;
}
