// Buffered text input and output for the data-file readers and writers: large
// blocks through stdio, no per-line allocation.
#ifndef VEXA_DATAFILES_TEXT_IO_H
#define VEXA_DATAFILES_TEXT_IO_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/hook_block.hpp"

namespace vx {

// Reads a stream opened in binary mode through one bounded buffer and presents it
// as text-mode input: every CR LF reads as a single LF (a lone CR stays), so files
// written on Windows read the same everywhere.
//
// [pos, end) is the unread text. Parsers work on it directly and advance pos; when
// they need more contiguous text they call refill, which moves the unread text to
// the front of the buffer and reads behind it.
class TextInput {
public:
    TextInput(std::FILE *stream, std::size_t capacity);
    TextInput(const TextInput &) = delete;
    TextInput &operator=(const TextInput &) = delete;

    // False when the buffer could not be obtained.
    bool usable() const { return buffer_ != nullptr; }

    // Reads more text behind the unread text. Returns false when nothing can
    // change any more: the end of the stream was already seen, or the unread text
    // fills the whole buffer. Reaching the end of the stream is a change (true).
    bool refill();

    bool at_eof() const { return eof_; }
    // Counts refills: pointers into the buffer are valid within one generation.
    unsigned long generation() const { return generation_; }
    bool read_error() const { return error_; }

    // As fgets with a buffer of max + 1: up to max characters, through the first
    // newline. False at the end of the stream with nothing read.
    bool read_line(std::string &line, std::size_t max);

    // Skips white space (refilling as needed); false when the stream ends first.
    bool skip_space();

    const char *pos = nullptr;
    const char *end = nullptr;

    // Bytes of the stream already read into the buffer but not yet taken (at most
    // what the rest of the file would add to the unread text).
    std::size_t buffered() const { return static_cast<std::size_t>(raw_end_ - pos); }

private:
    std::FILE *stream_;
    HookPtr<char> block_;
    char *buffer_;
    std::size_t capacity_;
    char *raw_end_ = nullptr;  // end of the bytes read; a held-back CR may follow end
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
