/*
 * Collects restore functions as StoredValues objects are constructed and runs them in that order
 * on each load.
 */
#include "show/frame/programImage.h"

#include <vector>

namespace show {

namespace {
std::vector<void (*)()>& registry() {
  // A local static is ready whichever file's StoredValues is constructed first.
  static std::vector<void (*)()> r;
  return r;
}
}  // namespace

StoredValues::StoredValues(void (*restore)()) { registry().push_back(restore); }

void loadProgramImage() {
  for (auto restore : registry()) restore();
}

}  // namespace show
