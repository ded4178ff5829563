// Conversions between the UTF-16 strings that media attribute stores hold and the UTF-8 text
// the system reports. Both follow the platform's rule for malformed input: an unpaired
// surrogate or an invalid byte sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace agent::platform {

std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

}  // namespace agent::platform
