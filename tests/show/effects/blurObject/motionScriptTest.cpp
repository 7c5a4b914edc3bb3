// The slab's preparation and the motion script interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "show/effects/blurObject/blurObject.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show::blurObject;

namespace {

// A script laid out as the interpreter reads it.
struct Script {
  std::vector<std::uint8_t> bytes;
  // Appends the low 16 bits, low byte first, so -2 goes in as FE FF. Returning the script lets
  // commands be chained in the order they are to be read.
  Script& word(int v) {
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    return *this;
  }
  Script& position(int x, int y, int z) { return word(SET_POSITION).word(x).word(y).word(z); }
  Script& spin(int a, int b, int c) { return word(SET_SPIN).word(a).word(b).word(c); }
  Script& wait(int n) { return word(WAIT).word(n); }
  Script& move(ScriptCode code, int n, int x, int y, int z) { return word(code).word(n).word(x).word(y).word(z); }
  // The three axes go in as single bytes, not words. The command is thus five bytes long, and
  // whatever follows it sits at an odd offset.
  Script& order(int a, int b, int c) {
    word(SET_ROTATION_ORDER);
    for (int o : {a, b, c}) bytes.push_back(static_cast<std::uint8_t>(o));
    return *this;
  }
  // The routine number takes two words, low half first, so 70000 is written as 0x1170 and then 1.
  Script& call(std::uint32_t which) { return word(CALL_ROUTINE).word(which & 0xFFFF).word(which >> 16); }
  Script& end() { return word(END); }
};

// Runs one script on an object of its own. The script is copied because scriptPointer points into
// its bytes, which must outlive the stepping. The interpreter's state is global, so only the run
// constructed last may be stepped.
struct ScriptRun {
  TestPc pc;
  Script script;
  SceneObject object{};
  explicit ScriptRun(const Script& s) : script(s) {
    show::buildSineTable();
    resetScript();
    // Set after resetScript, so that the pointer left standing is the one to this script.
    scriptPointer = script.bytes.data();
    object.position[2] = 650;
  }
  void step() { stepScript(object); }
  int z() const { return object.position[2]; }
};

}  // namespace

TEST(MotionScript, TheBuiltInChoreographyKeepsItsTiming) {
  TestPc pc;
  show::buildSineTable();
  resetScript();
  trianglePoolOffset = 0;
  prepareObject(slabObject);
  // The step inside the preparation took the first position and spin.
  EXPECT_EQ(slabObject.position[2], 1500);
  EXPECT_EQ(spinRates[1], 14);

  struct Expect {
    int tick, x, y, z;
  };
  const Expect timeline[] = {
      {0, 0, 0, 1500},   {1, 0, 0, 1500},   {2, 0, 0, 1495},     {200, 0, 0, 604},    {201, 0, 0, 600},
      {202, 0, 0, 600},  {203, 0, 0, 600},  {204, 0, 0, 598},    {303, 0, 0, 400},    {335, 0, 0, 400},
      {336, 6, 0, 400},  {339, 6, 0, 400},  {340, -4, 0, 360},   {344, 0, 5, 370},    {348, 0, -4, 360},
      {460, 0, -4, 360}, {463, 0, -4, 360}, {464, 1000, 0, 360}, {505, 1000, 0, 360},
  };
  // Index of the next row to check. Rows are consumed in order, so their ticks must ascend; a row
  // that is passed over blocks the rest, and the count after the loop shows it.
  std::size_t next = 0;
  std::uint16_t anglesBefore[3] = {};
  int ended = -1, lastTurn = -1;
  // The limit of 600 turns a script that does not end into a failed check instead of a hang. The
  // pass that reads END still compares its position before the loop stops.
  for (int tick = 0; tick < 600 && ended < 0; ++tick) {
    for (int k = 0; k < 3; ++k) anglesBefore[k] = slabObject.angles[k];
    stepScript(slabObject);
    for (int k = 0; k < 3; ++k)
      if (slabObject.angles[k] != anglesBefore[k]) lastTurn = tick;
    if (scriptMode == kScriptEnded) ended = tick;
    if (next < std::size(timeline) && timeline[next].tick == tick) {
      const Expect& e = timeline[next++];
      EXPECT_EQ(slabObject.position[0], e.x) << "tick " << tick;
      EXPECT_EQ(slabObject.position[1], e.y) << "tick " << tick;
      EXPECT_EQ(slabObject.position[2], e.z) << "tick " << tick;
    }
  }
  EXPECT_EQ(next, std::size(timeline));
  EXPECT_EQ(ended, 505);  // 506 passes at one tick a pass
  EXPECT_EQ(lastTurn, 335);
  // 202 ticks of (-2, 14, 0), 102 of (-4, 10, 2), 32 of (-2, 6, 0).
  EXPECT_EQ(slabObject.angles[0], static_cast<std::uint16_t>(-876));
  // 202 * 14 + 102 * 10 + 32 * 6 = 4040, which is 56 short of a full turn of 4096. The three spins
  // add up to 336 ticks, 0 to 335, in agreement with lastTurn.
  EXPECT_EQ(slabObject.angles[1], 4040);
  EXPECT_EQ(slabObject.angles[2], 204);
}

TEST(MotionScript, CommandTimings) {
  // One script with the depths it must produce. An endedAt of -1 leaves the end unchecked, and the
  // run then stops after the listed steps.
  struct Case {
    const char* what;
    Script script;
    std::vector<int> z;  // the object's z after each step
    int endedAt;         // the step that reads END
  };
  const Case cases[] = {
      {"a position then WAIT 3 holds for four steps",
       Script().position(0, 0, 100).wait(3).position(0, 0, 200).end(),
       {100, 100, 100, 100, 200},
       4},
      {"two positions in a row take two steps", Script().position(0, 0, 100).position(0, 0, 200).end(), {100, 200}, 1},
      {"a linear move arrives in step N + 1",
       Script().position(0, 0, 0).move(MOVE_LINEAR, 4, 0, 0, 100).end(),
       {0, 0, 25, 50, 75, 100},
       5},
      {"an eased move of a power of two ends at once",
       Script().position(0, 0, 0).move(MOVE_EASED, 64, 0, 0, 100).end(),
       {0, 100},
       1},
      {"an eased move longer than 32768 sits at its target",
       Script().position(0, 0, 0).move(MOVE_EASED, 40000, 0, 0, 100).end(),
       {0, 100, 100, 100},
       -1},
      {"an eased move of 300 starts at phase 2043",
       Script().position(0, 0, 0).move(MOVE_EASED, 300, 0, 0, 1024).end(),
       {0, 1},
       -1},
      {"a spin ends the step", Script().position(0, 0, 5).spin(1, 2, 3).position(0, 0, 6).end(), {5, 6}, 1},
  };
  for (const Case& c : cases) {
    ScriptRun run(c.script);
    int ended = -1;
    // Goes on past the listed depths until END is read, but only where an end is expected, and for
    // at most 100 steps.
    for (std::size_t i = 0; i < c.z.size() || (c.endedAt >= 0 && ended < 0 && i < 100); ++i) {
      run.step();
      if (i < c.z.size()) {
        EXPECT_EQ(run.z(), c.z[i]) << c.what << ", step " << i;
      }
      if (ended < 0 && scriptMode == kScriptEnded) ended = static_cast<int>(i);
    }
    if (c.endedAt >= 0) {
      EXPECT_EQ(ended, c.endedAt) << c.what;
    }
  }
}

TEST(MotionScript, EasedMoveFollowsAHalfCosine) {
  ScriptRun run(Script().position(0, 0, 0).move(MOVE_EASED, 200, 0, 0, 1000).wait(5).end());
  // This step takes the starting position, so z[k] below is the depth k steps into the move of
  // 200, and z[200] is the arrival.
  run.step();
  std::vector<int> z;
  for (int i = 0; i < 201; ++i) {
    run.step();
    z.push_back(run.z());
  }
  EXPECT_EQ(z.front(), 0);
  EXPECT_EQ(z.back(), 1000);
  for (std::size_t i = 1; i < z.size(); ++i) EXPECT_GE(z[i], z[i - 1]) << i;
  // Slow at both ends, fastest in the middle, and about halfway at half time.
  EXPECT_LT(z[10] - z[0], 30);
  // A half cosine covers 1000 * sin(pi * 5 / 200), about 78, in these ten steps, where an even
  // pace would cover 50.
  EXPECT_GT(z[105] - z[95], 70);
  // The pace here is nearly 8 a step, so the tolerance of 15 allows a slip of almost two steps.
  EXPECT_NEAR(z[100], 500, 15);
  EXPECT_EQ(scriptMode, kScriptWait);  // the next command came in the arriving step
}

// A count of 0 holds for 65536 further steps, the full range of a 16-bit counter, and not for
// none.
TEST(MotionScript, WaitZeroWaitsAFullCountRound) {
  ScriptRun run(Script().position(0, 0, 1).wait(0).position(0, 0, 2).end());
  run.step();
  for (int i = 0; i < 65536; ++i) {
    run.step();
    // ASSERT stops at the first wrong step, where EXPECT could report thousands.
    ASSERT_EQ(run.z(), 1) << i;
  }
  run.step();
  EXPECT_EQ(run.z(), 2);
}

TEST(MotionScript, UnknownCommandsStallAndEndedScriptsStillSpin) {
  ScriptRun stalled(Script().position(0, 0, 7).word(77).position(0, 0, 8).end());
  for (int i = 0; i < 50; ++i) stalled.step();
  EXPECT_EQ(stalled.z(), 7);
  EXPECT_EQ(scriptMode, kScriptIdle);

  // Constructing this run points the interpreter at the new script, so the checks on the stalled
  // one have to come first.
  ScriptRun ended(Script().spin(3, -1, 4096).end());
  for (int i = 0; i < 10; ++i) ended.step();
  EXPECT_EQ(scriptMode, kScriptEnded);
  EXPECT_EQ(ended.object.angles[0], 27);  // from the step after the spin was read
  EXPECT_EQ(ended.object.angles[1], static_cast<std::uint16_t>(-9));
  // Nine turns of 4096 give 36864: the angle keeps its 16-bit sum and is not reduced to a single
  // turn.
  EXPECT_EQ(ended.object.angles[2], static_cast<std::uint16_t>(9 * 4096));
}

TEST(MotionScript, RotationOrderAndRoutineCalls) {
  // Static, so that the lambda can reach it without a capture; it is set to 0 by hand because it
  // outlives one run of the test.
  static int calls;
  calls = 0;
  Script s = Script().order(1, 0, 2).call(1).call(3).call(70000).end();
  ScriptRun run(s);
  scriptRoutines[1] = [] { ++calls; };
  for (int i = 0; i < 6; ++i) run.step();
  EXPECT_EQ(run.object.rotationOrder[0], 1);
  EXPECT_EQ(run.object.rotationOrder[1], 0);
  EXPECT_EQ(run.object.rotationOrder[2], 2);
  EXPECT_EQ(calls, 1);  // empty and out-of-range slots do nothing
  EXPECT_EQ(scriptMode, kScriptEnded);
}

TEST(SlabPreparation, TrianglesDecodeAndNormalsHaveLengthAbout64) {
  TestPc pc;
  // x, y, z of five vertices.
  const std::int16_t v[] = {0, 0, 0, 10, 0, 0, 0, 10, 0, 1, 2, 0, 2, 4, 0};
  std::uint8_t vertexBytes[sizeof v];
  for (std::size_t i = 0; i < std::size(v); ++i) {
    vertexBytes[2 * i] = static_cast<std::uint8_t>(v[i] & 0xFF);
    vertexBytes[2 * i + 1] = static_cast<std::uint8_t>((v[i] >> 8) & 0xFF);
  }
  // (0 1 2), (0 2 1), (0 3 4) collinear, (0 3 ...): delta-coded, wrapping.
  const std::uint16_t decoded[] = {0, 1, 2, 0, 2, 1, 0, 3, 4};
  std::uint16_t triangles[9];
  std::uint16_t previous = 0;
  // Stores each index as its difference from the one before, across triangle borders too. The
  // fourth is 0 - 2, which wraps to 65534; a running 16-bit sum restores it.
  for (int i = 0; i < 9; ++i) {
    triangles[i] = static_cast<std::uint16_t>(decoded[i] - previous);
    previous = decoded[i];
  }
  EXPECT_EQ(triangles[3], 65534);
  std::int16_t normals[9];
  SceneObject o{};
  o.vertices = vertexBytes;
  o.triangles = triangles;
  o.vertexCount = 5;
  o.triangleCount = 3;
  o.faceNormals = normals;
  // Decodes in place, and must come before the normals, which need plain indices.
  decodeTriangles(o);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(triangles[i], decoded[i]);
  computeFaceNormals(o);
  // The first triangle's edges (10, 0, 0) and (0, 10, 0) have the cross product (0, 0, 100),
  // scaled to length 64. The reverse winding flips the sign, and the collinear triangle yields
  // zeros.
  const std::int16_t expected[] = {0, 0, 64, 0, 0, -64, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(normals[i], expected[i]) << i;

  // The square root is floored, so a normal can come out a little long:
  // (6, -3, 0) has length 6 and becomes (64, -32, 0).
  const std::int16_t w[] = {0, 0, 0, 1, 2, 0, 0, 0, 3};
  for (std::size_t i = 0; i < std::size(w); ++i) {
    vertexBytes[2 * i] = static_cast<std::uint8_t>(w[i] & 0xFF);
    vertexBytes[2 * i + 1] = static_cast<std::uint8_t>((w[i] >> 8) & 0xFF);
  }
  // Plain indices, so no second decode: that would turn 0, 1, 2 into 0, 1, 3.
  triangles[0] = 0, triangles[1] = 1, triangles[2] = 2;
  o.triangleCount = 1;
  computeFaceNormals(o);
  EXPECT_EQ(normals[0], 64);
  EXPECT_EQ(normals[1], -32);
  EXPECT_EQ(normals[2], 0);
}
