#include "tool/number_text.h"

#include <cstdio>

namespace agent::tool {

std::string fixedDecimals(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace agent::tool
