// The words of the simulator's control protocol (sim/control/): one request per
// line, words separated by single spaces, bytes written as hexadecimal ("-" for
// none), numbers in decimal. A reply is "ok" and its words, or "error" and a
// text.
#ifndef VEXA_SIM_SERIAL_CONTROL_TEXT_HPP
#define VEXA_SIM_SERIAL_CONTROL_TEXT_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/serial/serial_line_sim.hpp"

namespace vx::sim {

using Words = std::vector<std::string>;

Words split_words(const std::string &line);
std::string join_words(const Words &words);

std::string hex_of(const Bytes &bytes);
std::optional<Bytes> bytes_of(const std::string &hex);

std::optional<std::int64_t> number_of(const std::string &word);

// The reply texts.
std::string ok_reply(const Words &words = {});
std::string error_reply(const std::string &text);
// The words after "ok"; nullopt for an error reply (or anything else).
std::optional<Words> ok_words(const std::string &reply);

}  // namespace vx::sim

#endif
