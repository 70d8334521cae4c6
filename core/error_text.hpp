// The name of a catalogue code for messages printed from any thread.
//
// err_name formats into the catalogue's one shared buffer, so it serves one
// thread at a time. The library's worker threads, handlers and callbacks name
// their codes through err_text instead: the constant table entry for a catalogue
// code, "NO_ERROR" for 0, and for any other number a text formatted into a buffer
// of the calling thread's own.
#ifndef VEXA_CORE_ERROR_TEXT_HPP
#define VEXA_CORE_ERROR_TEXT_HPP

namespace vx {

const char *err_text(int code) noexcept;

}  // namespace vx

#endif
