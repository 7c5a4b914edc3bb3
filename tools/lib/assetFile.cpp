/*
 * Carries a generator from its main to a finished file: generatorMain runs the generate function,
 * whose results reach disk through writeAsset, and a failure there travels back as an exception
 * that sets the exit status.
 */
#include "lib/assetFile.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace art {

void writeAsset(const std::string& dir, const std::string& name, const Bytes& bytes) {
  std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
  // fclose stands first so that the file is closed even after a short write; it also reports data
  // that fails only when flushed.
  if (std::fclose(f) != 0 || n != bytes.size()) throw std::runtime_error("cannot write " + path);
}

int generatorMain(int argc, char** argv, void (*generate)(const std::string& dir)) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argc > 0 ? argv[0] : "gen");
    return 2;
  }
  try {
    generate(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}

}  // namespace art
