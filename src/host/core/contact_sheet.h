#pragma once
// One picture with a frame from each effect and page of the show, each
// labelled with its virtual time.
#include <string>
#include <vector>

#include "host/core/output_file.h"
#include "host/core/run.h"
#include "machine/vga.h"

namespace host {

struct SheetFrame {
  std::string label;  // "effect A"
  machine::Time at;   // when it was on screen
  machine::Picture picture;
};

// Where in a run the sheet looks: one instant per effect and page, found
// from the steps the show announces.
struct SheetPoint {
  std::string label;
  machine::Time at;
};
std::vector<SheetPoint> sheetPoints(const Timeline& timeline);

// Lays the frames out in rows of `columns`, each at 320 x 240 with its label
// drawn in the text-mode font below it.
machine::Picture composeSheet(const std::vector<SheetFrame>& frames, int columns = 5);

// Runs the show twice headless (once to find the instants, once to take the
// pictures) and writes the sheet into `file`, which its owner then renames
// into place. Error line or "".
std::string writeContactSheet(OutputFile& file, const RunOptions& options);
// The same into a file of its own at `path`, created before the runs.
std::string writeContactSheet(const std::string& path, const RunOptions& options);

}  // namespace host
