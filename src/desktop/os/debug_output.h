#pragma once

#include <string>

namespace ov {

// The diagnostic line: the message, " (", the source line, ") ", the source
// file and a line feed.
std::string debug_line(int line, const std::string& file, const std::string& message);

// Writes the text to standard error in one write, so that lines from several
// threads never interleave.
void write_debug_output(const std::string& text);

}  // namespace ov
