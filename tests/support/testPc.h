#pragma once
// A fresh virtual PC with its firmware, made current for the show's calls.
#include <memory>

#include "machine/machine.h"
#include "platform/platform.h"
#include "show/frame/programImage.h"

namespace testing_support {

struct TestPc {
  explicit TestPc(machine::MachineConfig mc = {}, platform::PlatformConfig pc = {})
      : machine(mc), platform(machine, pc), scope(platform) {
    show::loadProgramImage();
  }
  machine::Machine machine;
  platform::Platform platform;
  platform::PlatformScope scope;
};

}  // namespace testing_support
