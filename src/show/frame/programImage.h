#pragma once
// The program's initialised data as it sits in the image on disk. Loading
// the program (once per run of the virtual PC) puts every variable back to
// its stored value; each module registers how.
namespace show {

class StoredValues {
 public:
  explicit StoredValues(void (*restore)());
};

// Restores every registered variable: the state of a freshly loaded image.
void loadProgramImage();

}  // namespace show
