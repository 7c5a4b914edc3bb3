#pragma once
// Runs the show386 binary of this build and collects what it printed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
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
// `env` goes before the command (NAME=value ...); `limit`, when given, is a
// shell command the binary runs under in a shell of its own (a ulimit).
inline BinaryResult runShow386(const std::string& args, const std::string& env = "", const std::string& limit = "") {
  std::string out = tempPath("stdout"), err = tempPath("stderr");
  std::string program = SHOW386_BINARY_DIR "/show386 " + args;
  if (!limit.empty()) program = "sh -c \"" + limit + " " + program + "\"";
  std::string cmd = env + " " + program + " >" + out + " 2>" + err;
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

// Starts show386 in a window on SDL's dummy drivers, its standard output to
// `stdoutPath`; returns the child's pid (or -1).
inline pid_t startWindowedShow386(std::vector<std::string> args, const std::string& stdoutPath) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  int fd = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  std::vector<char*> argv = {const_cast<char*>("show386")};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(SHOW386_BINARY_DIR "/show386", argv.data());
  _exit(127);
}

// Sends `signal` and waits: the exit status, or -1 when it did not exit.
inline int signalAndWait(pid_t pid, int signal) {
  kill(pid, signal);
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// An X server of its own for a window test: Xvfb picks a free display and
// says which (-displayfd); it is stopped with the object.
class XvfbDisplay {
 public:
  XvfbDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {};
    std::size_t got = 0;
    while (got < sizeof buf - 1) {
      ssize_t n = ::read(fds[0], buf + got, sizeof buf - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (buf[got - 1] == '\n') break;
    }
    ::close(fds[0]);
    if (got > 0 && buf[0] >= '0' && buf[0] <= '9')
      name_ = ":" + std::string(buf, std::strlen(buf) - (buf[got - 1] == '\n'));
  }
  ~XvfbDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  bool started() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":12"

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace testing_support
