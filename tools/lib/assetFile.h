#pragma once
// Writing generated content: every generator takes the output directory as
// its only argument and writes its .bin files there.
#include <cstdint>
#include <string>
#include <vector>

namespace art {

using Bytes = std::vector<std::uint8_t>;

// Writes `bytes` to dir/name; throws std::runtime_error when it cannot.
void writeAsset(const std::string& dir, const std::string& name, const Bytes& bytes);

// The common main: checks the arguments, runs `generate` with the output
// directory and turns a thrown error into a message and exit status 1.
int generatorMain(int argc, char** argv, void (*generate)(const std::string& dir));

}  // namespace art
