// The three places a user reads about the options, --help, the README's
// command-line table and the manual page, list the same options with the
// same arguments (in whatever order each finds best).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/runBinary.h"

using namespace testing_support;

namespace {

// "--key SECONDS:NAME", "--help", ... one entry per option name.
using OptionList = std::vector<std::string>;

// Splits "-h, --help" or "`--help`, `--version`" style heads into names;
// every name carries the argument written after the last of them.
void addHead(OptionList& out, std::string head) {
  std::string argument;
  std::size_t space = 0;
  while ((space = head.find(' ', space)) != std::string::npos && space > 0 && head[space - 1] == ',') ++space;
  if (space != std::string::npos) {
    argument = head.substr(space + 1);
    head.resize(space);
  }
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t comma = head.find(',', start);
    std::string name = head.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    name.erase(0, name.find_first_not_of(' '));
    // Short aliases are for typing; the long names are what the lists share.
    if (name.rfind("--", 0) == 0) out.push_back(argument.empty() ? name : name + " " + argument);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// Option lines of --help: two spaces, a dash, the head, then two or more
// spaces before the help text.
OptionList fromHelp(const std::string& text) {
  OptionList out;
  static const std::regex line(R"(^  (-[^ ].*?)(  +.*)?$)");
  for (const std::string& l : lines(text)) {
    std::smatch m;
    if (std::regex_match(l, m, line)) addHead(out, m[1]);
  }
  return out;
}

// Rows of the table under "## Command line" whose first cell starts with
// an option in backticks.
OptionList fromReadme(const std::string& text) {
  OptionList out;
  bool inSection = false;
  for (std::string l : lines(text)) {
    if (l.rfind("## ", 0) == 0) inSection = l == "## Command line";
    if (!inSection || l.rfind("| `-", 0) != 0) continue;
    std::string cell = l.substr(2, l.find(" | ") - 2);
    std::string head;
    for (std::size_t i = 0; i < cell.size(); ++i) {
      if (cell[i] == '`') continue;
      if (cell[i] == '\\' && i + 1 < cell.size() && cell[i + 1] == '|') continue;  // an escaped | in a table
      head += cell[i];
    }
    addHead(out, head);
  }
  return out;
}

// Tagged paragraphs of the manual's OPTIONS section: ".TP" and then the
// head in troff, bold names and italic arguments.
OptionList fromManual(const std::string& text) {
  OptionList out;
  std::vector<std::string> ls = lines(text);
  bool inSection = false;
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (ls[i].rfind(".SH", 0) == 0) inSection = ls[i] == ".SH OPTIONS";
    if (!inSection || ls[i] != ".TP" || i + 1 >= ls.size()) continue;
    std::string head;
    const std::string& t = ls[i + 1];
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (t[k] == '\\' && k + 1 < t.size()) {
        char c = t[++k];
        if (c == 'f' && k + 1 < t.size())
          ++k;  // a font change
        else if (c == '-')
          head += '-';
        else if (c == 'e')
          head += '\\';
        else if (c == '&')
          continue;
        else
          head += c;
      } else {
        head += t[k];
      }
    }
    addHead(out, head);
  }
  return out;
}

std::string joined(OptionList l) {
  std::sort(l.begin(), l.end());
  std::string s;
  for (const std::string& o : l) s += o + "\n";
  return s;
}

TEST(Manual, HelpReadmeAndManualPageListTheSameOptions) {
  BinaryResult help = runShow386("--help");
  ASSERT_EQ(help.status, 0);
  OptionList h = fromHelp(help.out);
  OptionList r = fromReadme(readFile(SHOW386_SOURCE_DIR "/README.md"));
  OptionList m = fromManual(readFile(SHOW386_BINARY_DIR "/show386.6"));
  ASSERT_GT(h.size(), 10u) << help.out;
  EXPECT_EQ(joined(r), joined(h)) << "README.md's command-line table and --help differ";
  EXPECT_EQ(joined(m), joined(h)) << "the manual page (from data/show386.6.in) and --help differ";
}

}  // namespace
