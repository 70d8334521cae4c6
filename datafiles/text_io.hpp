// Buffered text input and output for the data-file readers and writers: large
// blocks through stdio, no per-line allocation.
#ifndef VEXA_DATAFILES_TEXT_IO_H
#define VEXA_DATAFILES_TEXT_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/hook_block.hpp"

namespace vx {

// Reads a stream opened in binary mode through one bounded buffer. The text is
// presented as it lies in the file, CR LF line ends included: a parser takes "\r\n"
// where text mode would give "\n" (read_line does so), which is the same as
// folding every CR LF to LF and leaves every position a file offset. A regular
// file is read with positional reads (platform::read_at), so that another
// TextInput on the same stream can read elsewhere in it at the same time; any
// other stream is read in order through stdio.
//
// [pos, end) is the unread text, followed by kPadding readable bytes (of no
// meaning) so that parsers may load whole machine words near the end; kPadding
// readable bytes also stand before the buffer's start. Parsers work on the text
// directly and advance pos; when they need more contiguous text they call refill,
// which moves the unread text to the front of the buffer and reads behind it.
// Each read takes at most read_size bytes: small reads keep the text just read in
// the processor's cache for the parser, and cost no more than large ones.
class TextInput {
public:
    static constexpr std::size_t kPadding = 64;

    TextInput(std::FILE *stream, std::size_t capacity, std::size_t read_size);
    TextInput(const TextInput &) = delete;
    TextInput &operator=(const TextInput &) = delete;

    // False when the buffer could not be obtained.
    bool usable() const { return buffer_ != nullptr; }
    std::FILE *stream() const { return stream_; }

    // Reads more text behind the unread text. Returns false when nothing can
    // change any more: the end of the stream was already seen, or the unread text
    // fills the whole buffer (capacity bytes). Reaching the end of the stream is a
    // change (true).
    bool refill();

    bool at_eof() const { return eof_; }
    // Counts refills: pointers into the buffer are valid within one generation.
    unsigned long generation() const { return generation_; }
    bool read_error() const { return error_; }

    // As fgets with a buffer of max + 1 on a text-mode stream: up to max
    // characters, through the first newline, a CR LF given as "\n". False at the
    // end of the stream with nothing read.
    bool read_line(std::string &line, std::size_t max);

    // Skips white space (refilling as needed); false when the stream ends first.
    bool skip_space();

    // True when the stream is read by offsets: seek and other readers work.
    bool positioned() const { return positioned_; }
    // Forgets the unread text and goes on reading at a file offset (positioned
    // streams only; false otherwise).
    bool seek(std::uint64_t offset);
    // Reads stop near offset (a few KiB beyond it at most) until the text asks for
    // more: a reader that stops at an offset reads little past it.
    void read_up_to(std::uint64_t offset) { read_limit_ = offset; }
    // The file offset of a position in the buffer, [pos, end].
    std::uint64_t offset_of(const char *p) const
    {
        return buffer_offset_ + static_cast<std::uint64_t>(p - buffer_);
    }

    const char *pos = nullptr;
    const char *end = nullptr;

    // Bytes of the stream already read into the buffer but not yet taken.
    std::size_t buffered() const { return static_cast<std::size_t>(end - pos); }

private:
    std::FILE *stream_;
    HookPtr<char> block_;
    char *buffer_;
    std::size_t capacity_;
    std::size_t read_size_;
    std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
    std::uint64_t read_limit_ = UINT64_MAX;
    bool positioned_;
    bool eof_ = false;
    bool error_ = false;
    unsigned long generation_ = 0;
};

// Collects text in one large buffer and writes it in big blocks.
class TextOutput {
public:
    TextOutput(std::FILE *stream, std::size_t capacity);
    TextOutput(const TextOutput &) = delete;
    TextOutput &operator=(const TextOutput &) = delete;

    bool usable() const { return buffer_ != nullptr; }

    // Room for at least n characters at the returned position; commit the end of
    // what was written there.
    char *reserve(std::size_t n);
    void commit(char *end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

    void put(const char *text, std::size_t n);
    void put(char c) { *reserve(1) = c, ++used_; }

    // Writes what is buffered, then text straight from the caller's memory.
    void write_through(const char *text, std::size_t n);

    // Writes what is buffered; false once any write has failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    std::FILE *stream_;
    HookPtr<char> buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace vx

#endif
