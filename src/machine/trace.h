#pragma once
// Events that the virtual PC and its firmware report to a host: each has a
// name, its virtual time and a few named fields.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "machine/time.h"

namespace machine {

struct TraceEvent {
  using Value = std::variant<std::int64_t, std::string>;
  Time t = 0;
  std::string name;
  std::vector<std::pair<std::string, Value>> fields;
};

class Trace {
 public:
  using Sink = std::function<void(const TraceEvent&)>;
  void setSink(Sink sink) { sink_ = std::move(sink); }
  bool enabled() const { return static_cast<bool>(sink_); }
  void emit(Time t, std::string name, std::vector<std::pair<std::string, TraceEvent::Value>> fields = {}) {
    if (!sink_) return;
    TraceEvent e{t, std::move(name), std::move(fields)};
    sink_(e);
  }

 private:
  Sink sink_;
};

}  // namespace machine
