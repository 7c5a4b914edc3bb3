// Writes the manual page: the prose of data/show386.6.in with its option
// list filled in from the option table that --help and the parser are made
// from, so the page cannot tell a different story.
//
//   show386_make_man TEMPLATE OUTPUT VERSION
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/core/cli.h"

namespace {

// Text as troff reads it: backslashes and hyphens escaped, and no line
// starting with a control character.
std::string troff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// One tagged paragraph per option of the table, in its order: the names
// in bold, the argument in italics, then what it means.
std::string optionList() {
  std::string out;
  for (const host::OptionSpec& o : host::optionTable()) {
    out.append(".TP\n");
    if (o.alias) out.append("\\fB").append(troff(o.alias)).append("\\fR, ");
    out.append("\\fB").append(troff(o.name)).append("\\fR");
    if (o.argument) out.append(" \\fI").append(troff(o.argument)).append("\\fR");
    out.append("\n").append(troff(o.meaning));
    out.append("\n");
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
