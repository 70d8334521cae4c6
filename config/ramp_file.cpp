// Ramp data files.
#include "config/ramp_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/atomic_write.hpp"
#include "core/byte_order.hpp"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/print.h"
#include "platform/file_handle.hpp"

// The header is read and written as raw bytes, so these offsets must match the disk layout: 160 is
// word 40 (scanCal), 168 is word 42 (the first little-endian field), and 196 is where the 132
// spare bytes begin, ending at 328.
static_assert(sizeof(rr_ramp_hdr_t) == RAMP_HEADER_SIZE);
static_assert(offsetof(rr_ramp_hdr_t, scanCal) == 160);
static_assert(offsetof(rr_ramp_hdr_t, fringesPerFrame) == 168);
static_assert(offsetof(rr_ramp_hdr_t, spare) == 196);

namespace {

// Samples are read in pieces so that a header claiming more samples than the file
// holds cannot make us allocate its claim up front.
constexpr std::size_t kSampleChunk = 65536;

// Words 1 to 42 of the header are big-endian on disk, fringesPerFrame, objMag and
// wavelenSelect little-endian (as the instrument's little-endian hosts always held
// them), whatever the order of this host. The same turn goes both ways.
void header_words_to_or_from_disk(rr_ramp_hdr_t &h)
{
    // Word count 42 covers bytes 0 to 167. The second call starts at byte 168 and turns
    // fringesPerFrame, objMag and wavelenSelect. The reserved2 and spare bytes are never
    // reordered.
    vx::big_endian_in_place(reinterpret_cast<std::uint32_t *>(&h), RAMP_HEADER_SWAPPED_WORDS);
    vx::little_endian_in_place(reinterpret_cast<std::uint32_t *>(&h.fringesPerFrame), 3);
}

// Grows the block by at most kSampleChunk samples per round. For example, n = 150000 reads up to
// 65536, then 131072, then 150000. *out is set only once every sample has been read.
int read_samples(std::FILE *file, std::int32_t n, uint16_t **out)
{
    vx::HookBlock block;
    std::size_t have = 0;
    const auto total = static_cast<std::size_t>(n);
    while (have < total) {
        const std::size_t want = std::min(total, have + kSampleChunk);
        if (!block.resize(want * sizeof(uint16_t)))
            return ERR_NO_MEM;
        const std::size_t got = std::fread(block.as<uint16_t>() + have, sizeof(uint16_t), want - have, file);
        have += got;
        // A short fread, from end of file or an error, ends the read before the block is released
        // to the caller.
        if (have < want)
            return ERR_CORRUPT_RAMP_FILE;
    }
    // The samples are turned from big-endian only once all of them are in.
    vx::big_endian_in_place(block.as<uint16_t>(), total);
    *out = static_cast<uint16_t *>(block.release());
    return 0;
}

}  // namespace

extern "C" int ramp_file_read(const char *path, rr_ramp_hdr_t *header, uint16_t **samples)
{
    if (path == nullptr || header == nullptr)
        return ERR_INVALID_PARAM;
    // Clearing comes before any check that can fail. On every error return the header is zeroed
    // and *samples is left NULL.
    std::memset(header, 0, sizeof *header);
    if (samples != nullptr) {
        u_mem_free(*samples);
        *samples = nullptr;
    }
    vx::platform::FileHandle file = vx::platform::open_file_handle(path, "rb");
    if (!file)
        return ERR_CANT_OPEN_FILE;

    unsigned char magic[4];
    // The magic word is read alone so that a file under four bytes reports ERR_PREMATURE_EOF
    // rather than ERR_NOT_A_RAMP_FILE. load_be reads those bytes high byte first.
    if (std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic)
        return ERR_PREMATURE_EOF;
    if (vx::load_be<std::int32_t>(magic) != RAMP_FILE_MAGIC)
        return ERR_NOT_A_RAMP_FILE;

    // The magic word is also the header's first word, so the whole header is read again from byte
    // 0.
    std::rewind(file.get());
    if (std::fread(header, 1, RAMP_HEADER_SIZE, file.get()) != RAMP_HEADER_SIZE)
        return ERR_PREMATURE_EOF;
    header_words_to_or_from_disk(*header);

    // nPoints is checked before it is cast to size_t in read_samples.
    if (header->nPoints < 0)
        return ERR_CORRUPT_RAMP_FILE;
    // When nPoints is 0 or no samples pointer is given, only the header is read.
    if (header->nPoints > 0 && samples != nullptr)
        return read_samples(file.get(), header->nPoints, samples);
    return 0;
}

extern "C" int ramp_file_write(const char *path, const rr_ramp_hdr_t *header, const uint16_t *samples)
{
    if (path == nullptr || header == nullptr || samples == nullptr || header->nPoints < 0)
        return ERR_INVALID_PARAM;
    // The header is copied and the magic number forced before the words are turned, so the
    // caller's header is never touched.
    rr_ramp_hdr_t disk = *header;
    disk.magicNumber = RAMP_FILE_MAGIC;
    header_words_to_or_from_disk(disk);

    // The caller's samples are never turned in place: a copy goes to the disk.
    const auto n = static_cast<std::size_t>(header->nPoints);
    // When n is 0 this allocation may come back empty, which is accepted. Only n > 0 requires the
    // block.
    const vx::HookPtr<unsigned char> copy = vx::hook_alloc<unsigned char>(n * sizeof(uint16_t));
    if (n > 0 && !copy)
        return ERR_NO_MEM;
    for (std::size_t i = 0; i < n; ++i)
        vx::store_be<std::uint16_t>(copy.get() + 2 * i, samples[i]);

    // The header, then the samples, go into the temporary file. Either fwrite falling short
    // returns ERR_CANT_WRITE_FILE before the temporary would be put at path.
    return vx::write_file_atomically(path, vx::AtomicWriteOptions{}, [&](std::FILE *f) -> int {
        if (std::fwrite(&disk, 1, RAMP_HEADER_SIZE, f) != RAMP_HEADER_SIZE)
            return ERR_CANT_WRITE_FILE;
        if (n > 0 && std::fwrite(copy.get(), sizeof(uint16_t), n, f) != n)
            return ERR_CANT_WRITE_FILE;
        return 0;
    });
}

namespace {

enum class Kind { Int, Float, Char };

// One row of the dump: the field's 1-based byte position in the header, its label, and how its
// four bytes are printed.
struct DumpField {
    int first;  // byte position counted from 1
    const char *name;
    Kind kind;
};

// The listed fields in file order; the last byte of each is first + 3.
constexpr DumpField kDumpFields[] = {
    {1, "magicNumber", Kind::Int},      {5, "rampType", Kind::Int},
    {9, "pztID", Kind::Int},            {13, "rampID", Kind::Int},
    {17, "nPoints", Kind::Int},         {21, "rampUp", Kind::Int},
    {25, "rampStart", Kind::Int},       {29, "rampLinear", Kind::Int},
    {33, "rampEnd", Kind::Int},         {37, "sampleClkFreq", Kind::Float},
    {41, "cameraRate", Kind::Float},    {45, "updateRate", Kind::Int},
    {49, "grabSkip", Kind::Int},        {53, "rampSlope", Kind::Float},
    {57, "trigStartAddr", Kind::Int},   {61, "trigEndAddr", Kind::Int},
    {65, "rampGainDflt", Kind::Int},    {69, "rampTriple[0]", Kind::Float},
    {73, "rampTriple[1]", Kind::Float}, {77, "rampTriple[2]", Kind::Float},
    {81, "scanLen", Kind::Float},       {85, "polar", Kind::Char},
    {89, "offset", Kind::Int},          {93, "nBuckets", Kind::Int},
    {97, "rampLin", Kind::Float},       {101, "rampTrim", Kind::Float},
    {105, "cameraPClock", Kind::Float}, {109, "cameraHPeriod", Kind::Int},
    {113, "cameraVPeriod", Kind::Int},  {117, "cameraInterlace", Kind::Int},
    {121, "rampMux", Kind::Int},        {125, "instrBdType", Kind::Int},
    {129, "compGain", Kind::Int},       {133, "compFilter", Kind::Int},
    {137, "leakage", Kind::Int},        {141, "adcMin", Kind::Int},
    {145, "adcMax", Kind::Int},         {149, "adcFirst", Kind::Int},
    {153, "adcMid", Kind::Int},         {157, "adcLast", Kind::Int},
    {161, "scanCal", Kind::Float},      {169, "fringesPerFrame", Kind::Float},
    {173, "objMag", Kind::Float},       {177, "wavelenSelect", Kind::Int},
};

}  // namespace

// Fields are taken by byte position from the header's memory, so values appear as held in memory:
// host order after ramp_file_read. memcpy into a local avoids reading a float or int through a
// cast pointer.
extern "C" void ramp_file_dump(FILE *stream, const rr_ramp_hdr_t *header, const uint16_t *samples,
                               int one_per_line)
{
    if (stream == nullptr || header == nullptr)
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(header);
    for (const DumpField &f : kDumpFields) {
        // Positions count from 1. For example, scanCal at 161 is read from offset 160, matching
        // the static_assert. reserved1 (165 to 168) and reserved2 are not listed.
        const unsigned char *at = bytes + (f.first - 1);
        switch (f.kind) {
        case Kind::Int: {
            std::int32_t v;
            std::memcpy(&v, at, sizeof v);
            u_print_file(stream, "# %3d-%3d  %-18s = %d\n", f.first, f.first + 3, f.name, v);
            break;
        }
        case Kind::Float: {
            float v;
            std::memcpy(&v, at, sizeof v);
            u_print_file(stream, "# %3d-%3d  %-18s = %g\n", f.first, f.first + 3, f.name,
                         static_cast<double>(v));
            break;
        }
        case Kind::Char: {
            std::int32_t v;
            std::memcpy(&v, at, sizeof v);
            // The polar word's value is handed to %c, so it prints as a character.
            u_print_file(stream, "# %3d-%3d  %-18s = %c\n", f.first, f.first + 3, f.name, v);
            break;
        }
        }
    }
    // Spare runs from offset 196 + 1 to the header's last byte, 328. Only its range is printed,
    // not its contents.
    u_print_file(stream, "# %3d-%3d  %-18s\n", 197, 328, "spare");
    u_print_file(stream, "# sizeof rr_ramp_hdr_t = %d\n", static_cast<int>(sizeof(rr_ramp_hdr_t)));
    if (samples == nullptr)
        return;
    // nPoints sets the count, so samples must hold at least that many values.
    for (std::int32_t i = 0; i < header->nPoints; ++i) {
        if (one_per_line) {
            u_print_file(stream, "%u\n", static_cast<unsigned>(samples[i]));
        } else {
            u_print_file(stream, "%u  ", static_cast<unsigned>(samples[i]));
            // Breaks come after i = 0, 10, 20 and so on. The first line holds one sample and each
            // later full line holds ten.
            if (i % 10 == 0)
                u_print_file(stream, "\n");
        }
    }
    // Closes the last partial line in the side-by-side layout.
    if (!one_per_line)
        u_print_file(stream, "\n");
}
