// The three text pages, typed over the title picture one byte per step:
// the credits after the opening, the news in the middle and the farewell at
// the end. Each page has a fixed length in bytes and lines; what the text
// does not fill becomes a pause of spaces at its end, during which the
// finished page stays on screen.
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/assetFile.h"
#include "lib/smallFont.h"

namespace {

constexpr int kColumns = 40;

std::string centred(const std::string& text) { return std::string((kColumns - text.size()) / 2, ' ') + text; }

std::string pause(int spaces) { return std::string(static_cast<std::size_t>(spaces), ' '); }

// Joins the lines with line breaks, appends the spaces that bring the page
// to `length` bytes to its last line and the terminator, and checks the
// page's form: its length and line count, the characters it uses and the
// columns its visible characters reach.
art::Bytes page(std::vector<std::string> lines, std::size_t length, std::size_t breaks) {
  if (lines.size() != breaks + 1) throw std::runtime_error("wrong number of lines");
  for (const std::string& line : lines) {
    std::size_t last = line.find_last_not_of(' ');
    if (last != std::string::npos && last >= kColumns) throw std::runtime_error("line too wide: " + line);
    for (char c : line)
      if (art::charsetIndex(static_cast<std::uint8_t>(c)) < 0)
        throw std::runtime_error("character without a glyph in: " + line);
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  if (text.size() > length) throw std::runtime_error("page too long by " + std::to_string(text.size() - length));
  text += std::string(length - text.size(), ' ');
  art::Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

void generate(const std::string& dir) {
  // The makers' name and the production's, the same everywhere in the show.
  const std::string makers = "quarzel", production = "helium";
  // The credits are typed fast (one frame a byte), so they say little and
  // then pause: each block waits long enough to be read before the next
  // one starts, and the finished page stays up for about three seconds.
  // Row 18 shows only the tops of its letters and row 19 lies below the
  // screen: the dedication goes there, typed but never seen.
  art::writeAsset(dir, "creditsPage.bin",
                  page(
                      {
                          centred(makers + " presents") + pause(48),
                          "",
                          centred("- " + production + " -") + pause(40),
                          centred("a small show for a big old machine") + pause(80),
                          "",
                          "",
                          centred("code, music, pictures and font"),
                          centred("all made by " + makers + ".") + pause(80),
                          "",
                          "",
                          centred("greetings to all of you watching,"),
                          centred("and to all who keep old machines alive.") + pause(80),
                          "",
                          "",
                          centred("sit back and turn it up."),
                          "",
                          "",
                          "",
                          "",
                          "dedicated to every old pc still running",
                          "",
                          "",
                      },
                      748, 21));
  // Two frames a byte: each announcement gets a pause to be read in.
  art::writeAsset(dir, "newsPage.bin",
                  page(
                      {
                          centred("news from " + makers) + pause(24),
                          "",
                          "coming soon to a screen near you:" + pause(16),
                          "",
                          "- " + production + " 2, the sequel: more colours",
                          "  and less sleep. due when it is done." + pause(40),
                          "",
                          "- a music disk with nine new songs for",
                          "  the gf1, written in a very cold attic." + pause(40),
                          "",
                          "- a tiny intro in less than 4096 bytes.",
                          "  (yes, we counted them. twice.)" + pause(40),
                          "",
                          "and next spring " + makers + " turns ten!",
                          "the party is open to all: bring a",
                          "machine, a cable and a smile.",
                          "",
                          "",
                          "",
                      },
                      845, 18));
  art::writeAsset(dir, "closingPage.bin",
                  page(
                      {
                          "",
                          "",
                          "a few words about what you just saw:",
                          "",
                          "the letters at the start were not",
                          "dizzy, just a little motion blurred.",
                          "no torus was harmed in the making.",
                          "the prism cannot be skipped. we tried.",
                          "the glass cube is not made of glass.",
                          "every single ring was counted by hand.",
                          "the flag flies for " + makers + " alone.",
                          "",
                          centred("thanks for watching, and goodbye!"),
                          "",
                          centred("- " + makers + " -"),
                          "",
                          "",
                          "",
                          "",
                          "",
                      },
                      470, 19));
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
