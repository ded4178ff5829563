#include "convert/bilinear_halves.h"

#include <algorithm>

#include "convert/bilinear_rows_simd.h"

namespace agent {

bool allHalves(std::span<const BilinearTap> taps) {
    return std::all_of(taps.begin(), taps.end(),
                       [](const BilinearTap& t) { return t.firstWeight == 0.5 && t.secondWeight == 0.5; });
}

void averageRows(const std::uint8_t* upper, const std::uint8_t* lower, std::span<const BilinearTap> columns,
                 std::uint8_t* out, SimdLevel level) {
    std::size_t x = 0;
#if defined(AGENT_CONVERT_X86)
    if (usableSimdLevel(level) != SimdLevel::Scalar) x = averageRowsAvx2(upper, lower, columns, out);
#endif
    (void)level;
    for (; x < columns.size(); ++x) {
        const std::size_t first = std::size_t{columns[x].first} * 4,
                          second = std::size_t{columns[x].second} * 4;
        for (std::size_t c = 0; c < 4; ++c) {
            const int sum = upper[first + c] + upper[second + c] + lower[first + c] + lower[second + c];
            out[4 * x + c] = static_cast<std::uint8_t>((sum + 2) >> 2);
        }
    }
}

}  // namespace agent
