// Writes the manual page: the prose of data/show386.6.in with its option
// list filled in from the program's own option table, so the page and
// --help cannot tell different stories.
//
//   show386_make_man TEMPLATE OUTPUT VERSION
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/cli.h"

namespace {

struct ManOption {
  std::string names;     // "--png-at"
  std::string argument;  // "SECONDS:FILE", or empty
  std::string help;      // one paragraph
};

// The options in the order --help lists them, read from its text: an
// option line starts with two spaces and "--", its help follows after a
// run of spaces, and deeper indented lines continue it.
std::vector<ManOption> options() {
  std::vector<ManOption> out;
  std::istringstream in(host::usageText());
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("  --", 0) == 0) {
      std::size_t gap = line.find("  ", 2);
      std::string head = line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2);
      ManOption o;
      std::size_t space = head.find(' ');
      o.names = head.substr(0, space);
      if (space != std::string::npos) o.argument = head.substr(space + 1);
      if (gap != std::string::npos) o.help = line.substr(line.find_first_not_of(' ', gap));
      out.push_back(o);
    } else if (!out.empty() && line.rfind("      ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos) {
      out.back().help += ' ';
      out.back().help += line.substr(line.find_first_not_of(' '));
    } else if (!out.empty() && line.empty()) {
      break;
    }
  }
  return out;
}

// Text as troff reads it: backslashes and hyphens escaped, and no line
// starting with a control character.
std::string troff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string optionList() {
  std::string out;
  for (const ManOption& o : options()) {
    out.append(".TP\n\\fB").append(troff(o.names)).append("\\fR");
    if (!o.argument.empty()) out.append(" \\fI").append(troff(o.argument)).append("\\fR");
    out.append("\n").append(troff(o.help)).append("\n");
  }
  if (!out.empty()) out.pop_back();
  return out;
}

bool replace(std::string& text, const std::string& what, const std::string& with) {
  std::size_t at = text.find(what);
  if (at == std::string::npos) return false;
  text.replace(at, what.size(), with);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT VERSION\n", argc > 0 ? argv[0] : "show386_make_man");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string page = buffer.str();
  if (!replace(page, "@OPTIONS@", optionList()) || !replace(page, "@VERSION@", argv[3])) {
    std::fprintf(stderr, "%s: %s lacks @OPTIONS@ or @VERSION@\n", argv[0], argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
