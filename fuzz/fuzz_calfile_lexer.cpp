// The calibration-file lexer on arbitrary files, driven the way a reader walks a
// file: peek at the kind of the next token, read it, and skip the rest of a line
// that failed.
#include <cstdio>

#include "core/calfile_lexer.h"
#include "core/errors.h"
#include "core/memory.h"
#include "fuzz_input.hpp"

namespace {

void skip_line(std::FILE *f)
{
    for (int c; (c = std::getc(f)) != EOF && c != '\n';) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return vx::fuzz::run_on_file(data, size, [&](const char *path) {
        std::FILE *f = std::fopen(path, "rb");
        if (f == nullptr)
            return;
        sb_cal_error_reset_file(path);
        for (int step = 0; step < 4096; ++step) {
            int status = 0;
            switch (sb_peek_kind(f, &status)) {
            case SB_KIND_END:
                if (std::feof(f) || std::getc(f) == EOF)
                    step = 4096;
                else
                    skip_line(f);
                continue;
            case SB_KIND_NUMBER:
                if (step & 1)
                    sb_read_int(f, &status, -1000, 1000);
                else
                    sb_read_double_ex(f, &status, -1, 1, step & 2, step & 4);
                break;
            case SB_KIND_WORD:
                sb_read_keyword(f, &status);
                break;
            default:
                u_mem_free(sb_read_word(f, &status));
                break;
            }
            if (status == ERR_EOF)
                break;
            if (status != 0)
                skip_line(f);
        }
        std::fclose(f);
    });
}
