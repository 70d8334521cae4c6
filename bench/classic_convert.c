/*
 * The baseline of the converter benchmark: the same conversion as gridconv, written
 * the classic way with C stdio (fgets + sscanf for the header lines, fscanf for every
 * point, one swapped copy of the phase array written at once).
 *
 *   classic_convert input.xyz output.dat
 *
 * It is a yardstick, not a product: no diagnostics beyond an exit status, and it
 * trusts its input (the benchmark feeds it files that xyz_write_file produced).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "datafiles/data_set.h"
#include "datafiles/primitives.h"

/* fgets keeps at most 511 characters plus the terminator, so line must hold 512; a longer line is
   split and its rest is read as the next line. Returns 0 at end of file or on error. */
static int read_line(FILE *f, char *line)
{
    return fgets(line, 512, f) != NULL;
}

/* A quoted text was scanned into buf (width + 1 bytes, zeroed first): trim it into
 * the field, keeping the field's bytes as the reader leaves them. */
static void take_text(char *field, size_t size, char *buf)
{
    u_trim(buf);
    /* Copies the whole field size, not the trimmed length, so bytes past the text come from buf's
       zeroing; buf must be at least size bytes. */
    memcpy(field, buf, size);
}

/* Returns 0, or the step that failed: 1 open, 2 first line, 3 a header line missing or short of
   fields, 4 no '#' after the header, 5 allocation, 6 a point line, 7 no closing '#'. */
static int read_xyz(const char *path, data_ident *id, data_header *h, phase_matrix *ph)
{
    char line[512], text[128];
    short s[10];
    float v[8];
    int i[3];
    FILE *f = fopen(path, "r");
    if (!f)
        return 1;
    memset(id, 0, sizeof *id);
    memset(h, 0, sizeof *h);
    memset(ph, 0, sizeof *ph);

    /* The match includes the newline, so a line ending in "\r\n" fails here with 2. */
    if (!read_line(f, line) || strcmp(line, "Vexa XYZ Data File - Format 1\n") != 0)
        return 2;
    memset(text, 0, sizeof text);
    /* %29c takes exactly 29 characters after the opening quote, spaces included, and adds no
       terminator; the zeroed text makes the result a string. */
    if (!read_line(f, line) || sscanf(line, "%hd %hd %hd %hd \"%29c", &s[0], &s[1], &s[2], &s[3], text) != 5)
        return 3;
    id->code = s[0], id->num1 = s[1], id->num2 = s[2], id->num3 = s[3];
    take_text(id->text, sizeof id->text, text);
    /* These six values only have to parse; none is stored. */
    if (!read_line(f, line) || sscanf(line, "%hd %hd %hd %hd %hd %hd", &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]) != 6)
        return 3;
    if (!read_line(f, line) || sscanf(line, "%hd %hd %hd %hd", &s[0], &s[1], &s[2], &s[3]) != 4)
        return 3;
    ph->x0 = s[0], ph->y0 = s[1], ph->width = s[2], ph->height = s[3];
    memset(text, 0, sizeof text);
    /* Each quoted field's width (81, 39, 39, 11, 27) is the number of characters taken after the
       opening quote, before take_text trims them. */
    if (!read_line(f, line) || sscanf(line, "\"%81c", text) != 1)
        return 3;
    take_text(h->hdr_080, sizeof h->hdr_080, text);
    memset(text, 0, sizeof text);
    if (!read_line(f, line) || sscanf(line, "\"%39c", text) != 1)
        return 3;
    take_text(h->hdr_320, sizeof h->hdr_320, text);
    memset(text, 0, sizeof text);
    if (!read_line(f, line) || sscanf(line, "\"%39c", text) != 1)
        return 3;
    take_text(h->hdr_258, sizeof h->hdr_258, text);
    if (!read_line(f, line) ||
        sscanf(line, "%hd %f %f %f %f %f %f %d", &s[0], &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &i[0]) != 8)
        return 3;
    h->hdr_162 = s[0], h->hdr_164 = v[0], h->hdr_168 = v[1], h->hdr_172 = v[2];
    h->hdr_176 = v[3], h->hdr_180 = v[4], h->hdr_184 = v[5], h->hdr_076 = i[0];
    memset(text, 0, sizeof text);
    if (!read_line(f, line) ||
        sscanf(line, "%hd %hd %hd %hd %d %hd \"%11c", &s[0], &s[1], &s[2], &s[3], &i[0], &s[4], text) != 7)
        return 3;
    h->hdr_234 = s[0], h->hdr_236 = s[1], h->hdr_238 = s[2], h->hdr_240 = s[3];
    /* hdr_242 keeps the low 16 bits; values above 65535 also go whole into hdr_798, e.g. 70000
       gives hdr_242 = 4464 and hdr_798 = 70000, while 500 gives 500 and 0. */
    h->hdr_242 = (short)i[0], h->hdr_798 = i[0] > 65535 ? i[0] : 0, h->hdr_244 = s[4];
    take_text(h->hdr_246, sizeof h->hdr_246, text);
    if (!read_line(f, line) || sscanf(line, "%hd %hd %hd %hd %hd %hd %f %f %d %d", &s[0], &s[1], &s[2], &s[3],
                                      &s[4], &s[5], &v[0], &v[1], &i[0], &i[1]) != 10)
        return 3;
    h->hdr_188 = s[0], h->hdr_190 = s[1], h->hdr_192 = s[2], h->hdr_196 = s[3], h->hdr_194 = s[4];
    h->hdr_202 = s[5], h->hdr_204 = v[0], h->hdr_498 = v[1], h->hdr_210 = i[0], h->hdr_214 = i[1];
    if (!read_line(f, line) || sscanf(line, "%hd %hd %d %hd %f %hd %hd %hd %hd", &s[0], &s[1], &i[0], &s[2],
                                      &v[0], &s[3], &s[4], &s[5], &s[6]) != 9)
        return 3;
    h->phase_res = s[0], h->hdr_300 = s[1], h->hdr_220 = i[0], h->hdr_224 = s[2], h->hdr_226 = v[0];
    h->hdr_230 = s[3], h->hdr_364 = s[4], h->hdr_232 = s[5], h->hdr_298 = s[6];
    memset(text, 0, sizeof text);
    if (!read_line(f, line) || sscanf(line, "%hd \"%27c", &s[0], text) != 2)
        return 3;
    h->hdr_302 = s[0];
    take_text(h->hdr_534, sizeof h->hdr_534, text);
    if (!read_line(f, line) || sscanf(line, "%f %f", &v[0], &v[1]) != 2)
        return 3;
    h->hdr_360 = v[0], h->hdr_198 = v[1];
    /* A size of 3 reads at most two characters, the '#' and its newline, so the points start on
       the next line. */
    if (!fgets(line, 3, f) || line[0] != '#')
        return 4;

    {
        const float factors = h->hdr_164 * h->hdr_176 * h->hdr_168;
        /* Stored counts are the text values divided by scale = (hdr_164 × hdr_176 × hdr_168) /
           data_phase_counts(phase_res) × 1e6, rounded half away from zero: 2.5 becomes 3 and −2.5
           becomes −3. */
        const double scale = (double)factors / data_phase_counts(h->phase_res) * 1000000.0;
        const long n = (long)ph->width * ph->height;
        long k;
        int x, y;
        if (n > 0) {
            if (phase_matrix_alloc(ph) != 0)
                return 5;
            /* Every cell starts as PHASE_NO_DATA, so points written as "No Data" keep it. */
            for (k = 0; k < n; ++k)
                ph->data[k] = PHASE_NO_DATA;
        }
        for (k = 0; k < n; ++k) {
            /* Exactly width × height lines of "x y value" are read; the value is taken as the rest
               of the line so "No Data" arrives whole. */
            if (fscanf(f, "%d %d %511[^\n]", &x, &y, line) != 3)
                return 6;
            if (strcmp(line, "No Data") != 0) {
                const double q = atof(line) / scale;
                /* Row-major index relative to the origin: with x0 = 10, y0 = 20 and width 100,
                   point (15, 22) lands at (22 − 20) × 100 + (15 − 10) = 205. */
                ph->data[(long)(y - ph->y0) * ph->width + (x - ph->x0)] = (int32_t)(q > 0 ? q + 0.5 : q - 0.5);
            }
        }
    }
    if (fscanf(f, "%511s", line) != 1 || line[0] != '#')
        return 7;
    fclose(f);
    return 0;
}

static void put16(unsigned char *image, int offset, int16_t v)
{
    memcpy(image + offset, &v, 2);
    u_swap_bytes(image + offset, 2);
}

static void put32(unsigned char *image, int offset, int32_t v)
{
    memcpy(image + offset, &v, 4);
    u_swap_bytes(image + offset, 4);
}

/* The header record's numeric fields, swapped in the image where it was copied. */
#define SWAP_I16(offset) u_swap_bytes(image + (offset), 2);
#define SWAP_I32(offset) u_swap_bytes(image + (offset), 4);
#define SWAP_F32(offset) u_swap_bytes(image + (offset), 4);
#define SWAP_LE32(offset)
#define SWAP_TEXT(offset)
#define SWAP_BYTES(offset)
/* The callback for DATA_HEADER_FIELDS: I16, I32 and F32 fields expand to a 2- or 4-byte swap at
   their offset; LE32, TEXT and BYTES fields expand to nothing and stay as copied. */
#define SWAP_FIELD(kind, name, offset, size) SWAP_##kind(offset)

static int write_dat(const char *path, const data_ident *id, const data_header *h, const phase_matrix *ph)
{
    static unsigned char image[4096];
    const unsigned char *record = (const unsigned char *)h;
    /* Format 2 when phase_res is at least 2, else 1, with an 834-byte header; any non-zero record
       byte from 762 (838 − 76) on switches to format 3 and the full 4096-byte image. */
    int format = h->phase_res >= 2 ? 2 : 1, size = 834, k;
    const long n = (long)ph->width * ph->height;
    int32_t *copy;
    FILE *f;
    for (k = 838 - 76; k < (int)sizeof *h; ++k)
        if (record[k] != 0)
            format = 3, size = 4096;

    memset(image, 0, sizeof image);
    /* Record byte k lands at image byte 76 + k, and the swap offsets below are image offsets. */
    memcpy(image + 76, h, sizeof *h);
    DATA_HEADER_FIELDS(SWAP_FIELD)
    put32(image, 0, (int32_t)(0x881B036E + format));
    /* The fixed fields fill bytes 0 to 75, ahead of the record; bytes 48 to 63 stay zero. */
    put16(image, 4, (int16_t)format);
    put32(image, 6, size);
    put16(image, 10, id->code);
    memcpy(image + 12, id->text, 30);
    put16(image, 42, id->num1);
    put16(image, 44, id->num2);
    put16(image, 46, id->num3);
    put16(image, 64, ph->x0);
    put16(image, 66, ph->y0);
    put16(image, 68, ph->width);
    put16(image, 70, ph->height);
    /* The point data size in bytes, 4 per point. */
    put32(image, 72, (int32_t)(n * 4));

    f = fopen(path, "wb");
    if (!f)
        return 1;
    if (fwrite(image, 1, (size_t)size, f) != (size_t)size)
        return 2;
    /* The points are swapped in a separate copy, so ph->data keeps host order, and are written
       with one fwrite. */
    copy = malloc((size_t)n * 4);
    if (!copy)
        return 3;
    memcpy(copy, ph->data, (size_t)n * 4);
    for (k = 0; k < n; ++k)
        u_swap_bytes(&copy[k], 4);
    if (fwrite(copy, 4, (size_t)n, f) != (size_t)n)
        return 2;
    free(copy);
    return fclose(f) == 0 ? 0 : 2;
}

int main(int argc, char **argv)
{
    static data_ident id;
    static data_header h;
    static phase_matrix ph;
    int rc;
    if (argc != 3) {
        fprintf(stderr, "usage: classic_convert input.xyz output.dat\n");
        return 1;
    }
    /* Exit status 1 for usage, 4 for a read failure and 5 for a write failure, with the step code
       printed. */
    rc = read_xyz(argv[1], &id, &h, &ph);
    if (rc != 0) {
        fprintf(stderr, "classic_convert: read failed (%d)\n", rc);
        return 4;
    }
    rc = write_dat(argv[2], &id, &h, &ph);
    if (rc != 0) {
        fprintf(stderr, "classic_convert: write failed (%d)\n", rc);
        return 5;
    }
    return 0;
}
