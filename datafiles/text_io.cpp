#include "datafiles/text_io.hpp"

#include <algorithm>
#include <cstring>

#include "core/number_text.hpp"

namespace vx {

TextInput::TextInput(std::FILE *stream, std::size_t capacity)
    : stream_(stream), block_(hook_alloc<char>(capacity)), buffer_(block_.get()), capacity_(capacity)
{
    pos = end = raw_end_ = buffer_;
}

bool TextInput::refill()
{
    if (eof_)
        return false;
    // Keep the unread text and any held-back CR; make room behind them.
    const std::size_t kept = static_cast<std::size_t>(raw_end_ - pos);
    if (kept == capacity_)
        return false;
    std::memmove(buffer_, pos, kept);
    ++generation_;
    const std::size_t folded = static_cast<std::size_t>(end - pos);
    pos = buffer_;
    raw_end_ = buffer_ + kept;

    const std::size_t got = std::fread(raw_end_, 1, capacity_ - kept, stream_);
    if (got == 0) {
        error_ = std::ferror(stream_) != 0;
        eof_ = true;
    }
    raw_end_ += got;

    // Fold CR LF to LF in the text not yet folded (it starts at a held-back CR).
    char *from = buffer_ + folded;
    if (char *cr = static_cast<char *>(std::memchr(from, '\r', static_cast<std::size_t>(raw_end_ - from)))) {
        char *out = cr;
        for (char *in = cr; in < raw_end_; ++in) {
            if (*in == '\r' && in + 1 < raw_end_ && in[1] == '\n')
                continue;
            *out++ = *in;
        }
        raw_end_ = out;
    }
    // A CR at the very end may be the first half of a CR LF still unread.
    end = raw_end_;
    if (!eof_ && end > pos && end[-1] == '\r')
        --end;
    return true;
}

bool TextInput::read_line(std::string &line, std::size_t max)
{
    for (;;) {
        const std::size_t available = static_cast<std::size_t>(end - pos);
        const std::size_t window = std::min(available, max);
        if (const char *nl = static_cast<const char *>(std::memchr(pos, '\n', window))) {
            line.assign(pos, nl + 1);
            pos = nl + 1;
            return true;
        }
        if (available >= max || (eof_ && available > 0)) {
            line.assign(pos, pos + window);
            pos += window;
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
    if (capacity_ - used_ < n)
        flush();
    return buffer_.get() + used_;
}

void TextOutput::put(const char *text, std::size_t n)
{
    while (n > 0) {
        if (used_ == capacity_)
            flush();
        const std::size_t part = std::min(n, capacity_ - used_);
        std::memcpy(buffer_.get() + used_, text, part);
        used_ += part;
        text += part;
        n -= part;
    }
}

void TextOutput::write_through(const char *text, std::size_t n)
{
    if (flush() && n > 0 && std::fwrite(text, 1, n, stream_) != n)
        failed_ = true;
}

bool TextOutput::flush()
{
    // After a failed write nothing more goes out: the file is lost already.
    if (!failed_ && used_ > 0 && std::fwrite(buffer_.get(), 1, used_, stream_) != used_)
        failed_ = true;
    used_ = 0;
    return !failed_;
}

}  // namespace vx
