// The lettering slab, its one-time preparation, and the motion script that
// flies it: one interpreter step per timer tick.
#include <array>
#include <cstdint>
#include <cstring>

#include "assets/embedded.h"
#include "show/effects/blurObject/blurObject.h"
#include "show/frame/programImage.h"
#include "show/frame/sequencer.h"
#include "show/frame/sineTable.h"
#include "show/frame/storedTable.h"

namespace show::blurObject {

namespace {

// Holds the slab's data and moves it: a compile-time builder writes the script as bytes, and an
// interpreter reads them back command by command. The stored-values block puts the object, its
// triangles and the script state into their starting form; prepareObject then allocates the work
// arrays and derives the normals. After that the driver calls stepScript once per elapsed tick
// until scriptMode becomes kScriptEnded. Move and spin commands set shared state, which stepScript
// turns into the object's position and angles for the renderer.
constexpr std::uint32_t kSlabVertices = 160;
constexpr std::uint32_t kSlabTriangles = 296;

// The triangle list is decoded in place, so it lives in writable memory and
// is put back to its stored (delta-coded) form whenever the image loads.
std::uint16_t slabTriangles[kSlabTriangles * 3];

// --- the built-in choreography, laid out byte for byte ----------------------------
struct ScriptBytes {
  std::array<std::uint8_t, 462> bytes{};
  std::uint32_t size = 0;
  // Low byte first; a negative value goes in as two's complement, so -2 becomes FE FF.
  constexpr void word(int v) {
    bytes[size++] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[size++] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  }
  constexpr void command(ScriptCode code, int a, int b, int c) {
    word(code);
    word(a);
    word(b);
    word(c);
  }
  constexpr void move(ScriptCode code, int ticks, int x, int y, int z) {
    word(code);
    word(ticks);
    word(x);
    word(y);
    word(z);
  }
  constexpr void wait(int ticks) {
    word(WAIT);
    word(ticks);
  }
};

constexpr ScriptBytes buildMotionScript() {
  ScriptBytes s;
  // Fly in from far away while turning to face the viewer...
  s.command(SET_POSITION, 0, 0, 1500);
  s.command(SET_SPIN, -2, 14, 0);
  s.move(MOVE_LINEAR, 200, 0, 0, 600);
  s.command(SET_SPIN, -4, 10, 2);
  s.move(MOVE_LINEAR, 100, 0, 0, 400);
  s.command(SET_SPIN, -2, 6, 0);
  s.wait(30);
  s.command(SET_SPIN, 0, 0, 0);
  // ...shake in place...
  for (int i = 0; i < 8; ++i) {
    // Each pose lasts four ticks: the wait starts in the same step as the position, counts down
    // over three more, and the next position comes one step later. Eight rounds of four poses take
    // 128 ticks.
    s.command(SET_POSITION, 6, 0, 400);
    s.wait(3);
    s.command(SET_POSITION, -4, 0, 360);
    s.wait(3);
    s.command(SET_POSITION, 0, 5, 370);
    s.wait(3);
    s.command(SET_POSITION, 0, -4, 360);
    s.wait(3);
  }
  // ...and throw it off to the right.
  s.command(SET_POSITION, 1000, 0, 360);
  s.wait(40);
  s.word(END);
  return s;
}

constexpr ScriptBytes kMotionScript = buildMotionScript();
// The array is sized by hand, so a longer or shorter script must change 462 too: 64 bytes of
// approach, 8 * 48 of shaking and 14 for the exit.
static_assert(kMotionScript.size == kMotionScript.bytes.size());

// The bump allocator hands out bytes; the work arrays want whole dwords.
void* allocateDwords(std::uint32_t bytes) {
  auto* p = static_cast<std::uint8_t*>(allocateOrExit(bytes + 3));
  // The outer mask leaves an aligned address as it is: a remainder of 1 adds 3, a remainder of 0
  // adds nothing, and the 3 spare bytes cover the shift.
  return p + ((4 - (reinterpret_cast<std::uintptr_t>(p) & 3)) & 3);
}

// Lands exactly on the target, which the divided steps only approach, and makes it the start of
// the next move.
void endMove() {
  scriptMode = kScriptIdle;
  for (int k = 0; k < 3; ++k) moveStart[k] = currentPosition[k] = moveTarget[k];
}

// Runs the command at scriptPointer. Returns true after a SET_POSITION, whose
// follower is looked at in the same step.
bool runCommand(SceneObject& object) {
  const std::uint8_t* p = scriptPointer;
  switch (storedWord(p)) {
    case SET_POSITION:
      for (int k = 0; k < 3; ++k) currentPosition[k] = moveStart[k] = storedSignedWord(p + 2 + 2 * k);
      scriptPointer += 8;
      return true;
    case MOVE_LINEAR:
    case MOVE_EASED:
      // Only the mode, length and target change here; the start is whatever the last position or
      // finished move left in moveStart.
      scriptMode = storedWord(p) == MOVE_LINEAR ? kScriptLinear : kScriptEased;
      moveLength = moveRemaining = storedWord(p + 2);
      for (int k = 0; k < 3; ++k) moveTarget[k] = storedSignedWord(p + 4 + 2 * k);
      scriptPointer += 10;
      break;
    case WAIT:
      moveRemaining = storedWord(p + 2);
      scriptMode = kScriptWait;
      scriptPointer += 4;
      break;
    case SET_SPIN:
      for (int k = 0; k < 3; ++k) spinRates[k] = storedSignedWord(p + 2 + 2 * k);
      scriptPointer += 8;
      break;
    case SET_ROTATION_ORDER:
      for (int k = 0; k < 3; ++k) object.rotationOrder[k] = p[2 + k];
      // The operands are single bytes, so this command is 5 bytes long and the words after it may
      // sit at odd addresses.
      scriptPointer += 5;
      break;
    case CALL_ROUTINE: {
      std::uint32_t which = storedDword(p + 2);
      if (which < kScriptRoutines && scriptRoutines[which]) scriptRoutines[which]();
      scriptPointer += 6;
      break;
    }
    case END:
      scriptMode = kScriptEnded;
      break;
    default:  // an unknown command holds the script where it is
      break;
  }
  return false;
}

StoredValues stored([] {
  // Decoding an already decoded list would scramble it, so the delta form must be back before
  // prepareObject runs again.
  std::memcpy(slabTriangles, embedded_slabTriangles, sizeof slabTriangles);
  slabObject = SceneObject{embedded_slabVertices,
                           slabTriangles,
                           kSlabVertices,
                           kSlabTriangles,
                           kMotionScript.bytes.data(),
                           nullptr,
                           nullptr,
                           nullptr,
                           {0, 0, 650},
                           {0, 0, 0},
                           {0, 1, 2}};
  sceneObjects[0] = &slabObject;
  scriptPointer = kMotionScript.bytes.data();
  scriptMode = kScriptIdle;
  moveLength = moveRemaining = 0;
  for (int k = 0; k < 3; ++k) moveStart[k] = moveTarget[k] = currentPosition[k] = spinRates[k] = 0;
  for (auto& r : scriptRoutines) r = nullptr;
});

}  // namespace

const std::uint8_t* const motionScript = kMotionScript.bytes.data();
const std::uint32_t motionScriptSize = kMotionScript.size;
SceneObject slabObject;
SceneObject* sceneObjects[kSceneObjectCount];

const std::uint8_t* scriptPointer;
std::uint16_t scriptMode;
std::uint16_t moveLength;
std::uint16_t moveRemaining;
std::int16_t moveStart[3];
std::int16_t moveTarget[3];
std::int16_t currentPosition[3];
std::int16_t spinRates[3];
void (*scriptRoutines[kScriptRoutines])();

void resetScript() {
  scriptMode = kScriptIdle;
  for (int k = 0; k < 3; ++k) moveStart[k] = moveTarget[k] = 0;
}

void prepareObject(SceneObject& object) {
  object.faceNormals = static_cast<std::int16_t*>(allocateDwords(object.triangleCount * 3 * 2));
  object.viewVertices = static_cast<std::int16_t*>(allocateDwords(object.vertexCount * 3 * 2));
  object.faceShades = static_cast<std::uint16_t*>(allocateDwords(object.triangleCount * 2));
  auto* pool = static_cast<ScreenTriangle*>(allocateDwords(object.triangleCount * sizeof(ScreenTriangle)));
  for (std::uint32_t i = 0; i < object.triangleCount && trianglePoolOffset < kMaxTriangles; ++i)
    triangleList[trianglePoolOffset++] = &pool[i];
  // The first step runs the opening position and spin, so the first frame already has the slab at
  // depth 1500 instead of the stored 650. Decoding must come before the normals, which use the
  // triangles as vertex indices.
  stepScript(object);
  decodeTriangles(object);
  computeFaceNormals(object);
}

void decodeTriangles(SceneObject& object) {
  // The sum runs on across triangles and wraps at 16 bits, so a stored 65534 means minus 2: 5, 3,
  // 65534 become 5, 8, 6.
  std::uint16_t sum = 0;
  for (std::uint32_t i = 0; i < object.triangleCount * 3; ++i) {
    sum = static_cast<std::uint16_t>(sum + object.triangles[i]);
    object.triangles[i] = sum;
  }
}

void computeFaceNormals(SceneObject& object) {
  auto at = [&](std::uint16_t vertex, int axis) -> std::int32_t {
    return storedSignedWord(object.vertices + 6 * vertex + 2 * axis);
  };
  for (std::uint32_t t = 0; t < object.triangleCount; ++t) {
    const std::uint16_t* idx = object.triangles + 3 * t;
    std::int32_t e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
      e1[k] = at(idx[1], k) - at(idx[0], k);
      e2[k] = at(idx[2], k) - at(idx[0], k);
    }
    std::int16_t n[3] = {static_cast<std::int16_t>(e1[1] * e2[2] - e1[2] * e2[1]),
                         static_cast<std::int16_t>(e1[2] * e2[0] - e1[0] * e2[2]),
                         static_cast<std::int16_t>(e1[0] * e2[1] - e1[1] * e2[0])};
    std::uint32_t squares = 0;
    for (int k = 0; k < 3; ++k) squares += static_cast<std::uint32_t>(n[k] * n[k]);
    std::uint32_t length = intSqrt(squares);
    std::int16_t* out = object.faceNormals + 3 * t;
    // A normal of (30, 40, 0) has length 50 and becomes (38, 51, 0), the divisions cutting towards
    // zero. A triangle without area gets a zero normal, which avoids dividing by zero.
    for (int k = 0; k < 3; ++k)
      out[k] = length == 0 ? 0 : static_cast<std::int16_t>(n[k] * 64 / static_cast<std::int32_t>(length));
  }
}

// One tick: the spin is applied first, then the running move or wait. A script that is idle, or
// whose move has just ended, takes its next command in the same step. A spin command therefore
// uses up a step and acts from the following one.
void stepScript(SceneObject& object) {
  for (int k = 0; k < 3; ++k) object.angles[k] = static_cast<std::uint16_t>(object.angles[k] + spinRates[k]);

  const std::int32_t n = moveLength;
  const std::int32_t r = moveRemaining;
  if (scriptMode == kScriptLinear) {
    if (r == 0) {
      endMove();
    } else {
      // In the first move, from depth 1500 to 600 over 200 ticks, r = 100 gives 750 + 300 = 1050
      // and r = 1 gives 7 + 597 = 604; the next step lands on 600.
      for (int k = 0; k < 3; ++k)
        currentPosition[k] = static_cast<std::int16_t>(moveStart[k] * r / n + moveTarget[k] * (n - r) / n);
      --moveRemaining;
    }
  } else if (scriptMode == kScriptEased) {
    // A move of no length cannot be divided into steps: it arrives at once.
    std::uint32_t phase =
        n == 0 ? 2048 : ((32768u / static_cast<std::uint32_t>(n)) * static_cast<std::uint32_t>(r)) >> 4;
    if (r == 0 || phase >= 2048) {
      endMove();
    } else {
      // A half cosine from 1024 (at the start) down to 0 (at the target).
      std::int32_t w = (sineTable[(phase - 1024) & 0xFFF] >> 7) + 512;
      for (int k = 0; k < 3; ++k)
        currentPosition[k] =
            static_cast<std::int16_t>(((moveStart[k] * w) >> 10) + ((moveTarget[k] * (1024 - w)) >> 10));
      --moveRemaining;
    }
  } else if (scriptMode == kScriptWait) {
    // The step that ends a wait returns below without running a command, so the next command comes
    // one tick later.
    if (--moveRemaining == 0) scriptMode = kScriptIdle;
    for (int k = 0; k < 3; ++k) object.position[k] = currentPosition[k];
    return;
  }

  if (scriptMode == kScriptIdle && runCommand(object)) {
    // A position takes no step of its own, but two in a row do.
    if (storedWord(scriptPointer) != SET_POSITION) runCommand(object);
  }
  for (int k = 0; k < 3; ++k) object.position[k] = currentPosition[k];
}

}  // namespace show::blurObject
