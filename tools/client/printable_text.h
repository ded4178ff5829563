// Text that another program chose (an agent's Status, a line of its error output), made safe
// to print on a terminal or into a one-line log entry: it can neither move the cursor, ring
// the bell nor clear the screen, and it has a length that a line can hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace agent::client {

inline constexpr std::size_t kPrintableTextLimit = 200;

// Control characters (C0 with TAB, CR and LF among them, DEL, and the C1 controls that
// terminals read as escapes) and bytes that are no valid UTF-8 become \xNN; other UTF-8 stays.
// A text whose printable form is longer than `limit` bytes is cut at a character and ends in
// "... (N bytes)", N the length of the whole text.
std::string printableText(std::string_view text, std::size_t limit = kPrintableTextLimit);

}  // namespace agent::client
