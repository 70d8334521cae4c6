/*
 * Buffers text read from and written to a C stream. TextInput keeps kPadding bytes before and
 * after its buffer. It refills by moving unread text to the front and reading behind it. When the
 * stream is a regular file whose position is known, it reads by absolute offset, so seek() can
 * jump without moving the stream. read_line and skip_space consume text between pos and end,
 * refilling as needed. TextOutput gathers text in a fixed buffer and writes it on flush; after one
 * failed write it writes nothing more.
 */
#include "datafiles/text_io.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/number_text.hpp"
#include "platform/files.hpp"

namespace vx {

namespace {

// Reads beyond a read limit go in steps of this size: enough for the rest of a
// line, little enough to be of no account.
constexpr std::size_t kStepPastLimit = 4096;

}  // namespace

// A read_size of 0, or one above capacity, becomes capacity.
TextInput::TextInput(std::FILE *stream, std::size_t capacity, std::size_t read_size)
    : stream_(stream), block_(hook_alloc<char>(capacity + 2 * kPadding)),
      buffer_(block_ ? block_.get() + kPadding : nullptr), capacity_(capacity),
      read_size_(read_size == 0 || read_size > capacity ? capacity : read_size)
{
    pos = end = buffer_;
    if (buffer_ == nullptr)
        return;
    // This covers the front padding and, since end starts at buffer_, the padding after the still
    // empty text.
    std::memset(block_.get(), 0, 2 * kPadding);
    const long start = std::ftell(stream);
    // Streams without a known position or without a regular file's size, such as pipes, fall back
    // to fread from the current position.
    positioned_ = start >= 0 && platform::regular_file_size(stream).has_value();
    if (positioned_)
        buffer_offset_ = static_cast<std::uint64_t>(start);
}

bool TextInput::refill()
{
    if (eof_)
        return false;
    // Keep the unread text; make room behind it.
    const std::size_t kept = static_cast<std::size_t>(end - pos);
    // Unread text that fills the whole capacity leaves no room, and refill reports false as it
    // does at end of file.
    if (kept >= capacity_)
        return false;
    if (pos != buffer_) {
        std::memmove(buffer_, pos, kept);
        // buffer_offset_ stays the file offset of buffer_[0], so the next read position is
        // buffer_offset_ + kept.
        buffer_offset_ = offset_of(pos);
        pos = buffer_;
        end = buffer_ + kept;
    }
    ++generation_;

    std::size_t want = std::min(read_size_, capacity_ - kept);
    const std::uint64_t at = buffer_offset_ + kept;
    // Near the limit the read shrinks, but not below kStepPastLimit. For example, with a limit of
    // 10000 and at = 9000, room is 1000 and 4096 bytes are read.
    if (read_limit_ != UINT64_MAX) {
        const std::uint64_t room = read_limit_ > at ? read_limit_ - at : 0;
        want = std::min<std::uint64_t>(want, std::max<std::uint64_t>(room, kStepPastLimit));
    }
    char *into = buffer_ + kept;
    std::size_t got = 0;
    if (positioned_) {
        const std::optional<std::size_t> r = platform::read_at(stream_, at, into, want);
        error_ = !r;
        got = r.value_or(0);
    } else {
        got = std::fread(into, 1, want, stream_);
        error_ = got == 0 && std::ferror(stream_) != 0;
    }
    // A read of zero bytes, failed or not, sets eof_, and the next refill returns false at once;
    // true here only means room was found.
    eof_ = got == 0;
    end = into + got;
    // The text is thus always followed by kPadding zero bytes.
    std::memset(into + got, 0, kPadding);
    return true;
}

bool TextInput::seek(std::uint64_t offset)
{
    if (!positioned_)
        return false;
    pos = end = buffer_;
    buffer_offset_ = offset;
    eof_ = error_ = false;
    ++generation_;
    return true;
}

bool TextInput::read_line(std::string &line, std::size_t max)
{
    for (;;) {
        const std::size_t available = static_cast<std::size_t>(end - pos);
        // max characters may be followed by CR LF: one byte more to look at.
        const std::size_t window = std::min(available, max + 1);
        if (const char *nl = static_cast<const char *>(std::memchr(pos, '\n', window))) {
            // A CR just before the LF is dropped, so the line ends in a single '\n', as in text
            // mode.
            const std::size_t text = static_cast<std::size_t>(nl - pos) - (nl > pos && nl[-1] == '\r' ? 1 : 0);
            // Only a line shorter than max comes back with its '\n'. With max 80, a line of
            // exactly 80 characters comes back as those characters, and the next call returns its
            // line end alone as "\n".
            if (text < max) {
                line.assign(pos, text);
                line += '\n';
                pos = nl + 1;
                return true;
            }
            line.assign(pos, max);  // no CR LF among them: the line's only LF comes later
            pos += max;
            return true;
        }
        // No LF in the first max + 1 bytes: the line is returned in pieces of max characters.
        if (available > max) {
            line.assign(pos, max);
            pos += max;
            return true;
        }
        if (eof_ && available > 0) {
            line.assign(pos, available);  // a last CR without LF stays, as in text mode
            pos += available;
            return true;
        }
        if (!refill()) {
            line.clear();
            return false;
        }
    }
}

bool TextInput::skip_space()
{
    for (;;) {
        while (pos < end && is_c_space(*pos))
            ++pos;
        if (pos < end)
            return true;
        // A refill that finds room but reads nothing loops once more, and then eof_ makes the next
        // refill fail.
        if (!refill() && pos == end)
            return false;
    }
}

TextOutput::TextOutput(std::FILE *stream, std::size_t capacity)
    : stream_(stream), buffer_(hook_alloc<char>(capacity)), capacity_(capacity)
{
}

char *TextOutput::reserve(std::size_t n)
{
    // Flushing first leaves n free bytes behind the returned pointer as long as n is at most the
    // capacity.
    if (capacity_ - used_ < n)
        flush();
    return buffer_.get() + used_;
}

void TextOutput::put(const char *text, std::size_t n)
{
    while (n > 0) {
        if (used_ == capacity_)
            flush();
        // Text longer than the buffer passes in parts, with a flush each time the buffer fills.
        const std::size_t part = std::min(n, capacity_ - used_);
        std::memcpy(buffer_.get() + used_, text, part);
        used_ += part;
        text += part;
        n -= part;
    }
}

void TextOutput::write_through(const char *text, std::size_t n)
{
    // Flushing first keeps the buffered text ahead of this text in the file; after any failure
    // this text is not written.
    if (flush() && n > 0 && std::fwrite(text, 1, n, stream_) != n)
        failed_ = true;
}

bool TextOutput::flush()
{
    // After a failed write nothing more goes out: the file is lost already.
    if (!failed_ && used_ > 0 && std::fwrite(buffer_.get(), 1, used_, stream_) != used_)
        failed_ = true;
    // The buffer is emptied even after a failed write, so its text is dropped and the room is
    // reused.
    used_ = 0;
    return !failed_;
}

}  // namespace vx
