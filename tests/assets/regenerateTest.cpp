// Every embedded asset is the output of a generator in tools/: running them
// all again must give the committed files byte for byte, and no file in
// assets/ may lack a generator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The stream is binary and read through istreambuf_iterator, which skips no white space, so the
// bytes come back unchanged. A file that cannot be opened reads as empty; the test therefore
// checks that the committed file exists before it compares.
std::vector<char> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns a fresh directory for one generator's output. The path stays empty if mkdtemp fails, so the
// test must check it before use. Removal takes an error code and so cannot throw from the
// destructor.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "show386-assets-XXXXXX").string();
    // mkdtemp overwrites the six X in place, hence the writable string.
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

TEST(Regenerate, EveryGeneratorReproducesTheCommittedAssets) {
  const fs::path source = SHOW386_SOURCE_DIR, binary = SHOW386_BINARY_DIR;
  std::vector<std::string> generators;
  // A new gen_*.cpp is picked up without a change here, but a program named after its stem must
  // stand directly in the build directory.
  for (const auto& e : fs::directory_iterator(source / "tools")) {
    std::string name = e.path().filename().string();
    if (name.rfind("gen_", 0) == 0 && e.path().extension() == ".cpp") generators.push_back(e.path().stem().string());
  }
  ASSERT_FALSE(generators.empty());

  std::set<std::string> produced;
  for (const std::string& gen : generators) {
    SCOPED_TRACE(gen);
    TempDir out;
    ASSERT_FALSE(out.path.empty());
    std::string cmd = "\"" + (binary / gen).string() + "\" \"" + out.path.string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(out.path)) {
      std::string name = e.path().filename().string();
      SCOPED_TRACE(name);
      ++files;
      EXPECT_TRUE(produced.insert(name).second) << "written by two generators";
      fs::path committed = source / "assets" / name;
      ASSERT_TRUE(fs::exists(committed)) << "not committed under assets/";
      // Comparing inside EXPECT_TRUE keeps gtest from printing both files' bytes on a mismatch.
      EXPECT_TRUE(readAll(e.path()) == readAll(committed)) << "differs from the committed file";
    }
    EXPECT_GT(files, 0u) << "wrote nothing";
  }
  for (const auto& e : fs::directory_iterator(source / "assets")) {
    if (e.path().extension() != ".bin") continue;
    EXPECT_TRUE(produced.count(e.path().filename().string())) << e.path().filename() << " has no generator";
  }
}

}  // namespace
