#pragma once
// The silhouette meshes as the program image holds them: the vertices as
// stored, the face lists still delta-coded until the effect that owns them
// decodes them (once, at its start).
#include "show/effects/silhouette/silhouette.h"

namespace show {

inline constexpr int kTorusVertices = 256;
inline constexpr int kTorusFaces = 512;
inline constexpr int kLetteringVertices = 480;
inline constexpr int kLetteringFaces = 468;
inline constexpr int kSpikyRingVertices = 420;
inline constexpr int kSpikyRingFaces = 420;

extern MeshVertex torusVertices[kTorusVertices];
extern MeshFace torusFaces[kTorusFaces];
extern MeshVertex letteringVertices[kLetteringVertices];
extern MeshFace letteringFaces[kLetteringFaces];
extern MeshVertex spikyRingVertices[kSpikyRingVertices];
extern MeshFace spikyRingFaces[kSpikyRingFaces];

}  // namespace show
