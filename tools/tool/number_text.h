// Numbers as the tool's lines show them.
#pragma once

#include <string>

namespace agent::tool {

// `value` with exactly `decimals` digits after the point: fixedDecimals(29.96, 1) is "30.0".
std::string fixedDecimals(double value, int decimals);

}  // namespace agent::tool
