#pragma once
// Runs the show386 binary of this build and collects what it printed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace testing_support {

struct BinaryResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string tempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/show386-test-" + std::to_string(::getpid()) + "-" + name;
}

// `args` is passed through the shell: quote anything unusual yourself.
inline BinaryResult runShow386(const std::string& args, const std::string& env = "") {
  std::string out = tempPath("stdout"), err = tempPath("stderr");
  std::string cmd = env + " " SHOW386_BINARY_DIR "/show386 " + args + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  BinaryResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = readFile(out);
  r.err = readFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}

}  // namespace testing_support
