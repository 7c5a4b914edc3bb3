// The command-line parser on arbitrary argument vectors: NUL separates the
// arguments. It must answer every input with options or one error line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back().push_back(static_cast<char>(data[i]));
  }
  host::ParseResult r = host::parseCommandLine(args);
  if (!r.error.empty() && r.error.find('\n') != std::string::npos) __builtin_trap();
  for (const host::PngRequest& p : r.options.pngs)
    if (p.path.empty() || p.at < 0) __builtin_trap();
  for (const host::ScheduledKey& k : r.options.keys)
    if (k.at < 0) __builtin_trap();
  return 0;
}
