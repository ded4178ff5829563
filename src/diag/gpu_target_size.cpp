#include "diag/gpu_target_size.h"

#include <algorithm>

namespace agent {

// The target is already even, so the output size rule resamples exactly when the target differs
// from the width: a wider desktop, or an odd width that lost its last column.
OutputSize gpuTargetSize(std::uint32_t width, std::uint32_t height) {
    return outputSize(width, height, std::min(width, kDiagMaxWidth) & ~1u);
}

}  // namespace agent
