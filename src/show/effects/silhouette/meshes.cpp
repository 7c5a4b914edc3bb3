/*
 * Fills the torus, lettering and spiky-ring arrays from embedded bytes whenever the program image
 * is loaded. A registered restore function calls loadMesh once per mesh, and loadMesh reads the
 * vertices and then carries the same pointer on into the faces. Since decodeFaceDeltas overwrites
 * a face list in place, this reload is what puts the deltas back for the next run.
 */
#include "show/effects/silhouette/meshes.h"

#include <cstddef>

#include "assets/embedded.h"
#include "show/frame/programImage.h"
#include "show/frame/storedTable.h"

namespace show {

MeshVertex torusVertices[kTorusVertices];
MeshFace torusFaces[kTorusFaces];
MeshVertex letteringVertices[kLetteringVertices];
MeshFace letteringFaces[kLetteringFaces];
MeshVertex spikyRingVertices[kSpikyRingVertices];
MeshFace spikyRingFaces[kSpikyRingFaces];

namespace {
// Each stored mesh: the vertices (x, y, z), then the delta-coded face list,
// all in little-endian 16-bit words.
void loadMesh(const std::uint8_t* stored, MeshVertex* vertices, int vertexCount, MeshFace* faces, int faceCount) {
  for (int i = 0; i < vertexCount; ++i, stored += 6)
    vertices[i] = {static_cast<std::int16_t>(storedWord(stored)), static_cast<std::int16_t>(storedWord(stored + 2)),
                   static_cast<std::int16_t>(storedWord(stored + 4))};
  // The pointer now stands just past the vertices; for the torus that is 256 * 6 = 1536 bytes in.
  for (int f = 0; f < faceCount; ++f, stored += 6)
    faces[f] = {{storedWord(stored), storedWord(stored + 2), storedWord(stored + 4)}};
}

StoredValues stored([] {
  loadMesh(embedded_torusMesh, torusVertices, kTorusVertices, torusFaces, kTorusFaces);
  loadMesh(embedded_flatLetteringMesh, letteringVertices, kLetteringVertices, letteringFaces, kLetteringFaces);
  loadMesh(embedded_spikyRingMesh, spikyRingVertices, kSpikyRingVertices, spikyRingFaces, kSpikyRingFaces);
});
}  // namespace

}  // namespace show
