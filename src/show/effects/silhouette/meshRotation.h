#pragma once
// The mesh angles and the rotation built from them, shared by the
// silhouettes and effect D's glass cube.
#include <cstdint>

namespace show {

// 4096 units a turn; only the low 12 bits count.
struct MeshAngles {
  std::uint16_t a, b, c;
};

// The nine coefficients, 1.0 = 512, row after row.
struct RotationMatrix {
  std::int32_t m[9];
};

// Rotation about Y by b, then about X by a, then about Z by c.
RotationMatrix rotationMatrix(const MeshAngles& angles);

}  // namespace show
