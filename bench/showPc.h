#pragma once
// A fresh PC with the program loaded and the sine table built, as every
// effect finds it.
#include "machine/machine.h"
#include "platform/platform.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"

struct ShowPc {
  machine::Machine machine{machine::MachineConfig{}};
  platform::Platform platform{machine, platform::PlatformConfig{}};
  platform::PlatformScope scope{platform};
  ShowPc() {
    show::loadProgramImage();
    show::buildSineTable();
  }
};
