#pragma once
// The machine's event queue: devices schedule callbacks at virtual instants;
// due events fire, in time order (ties in scheduling order), at the next
// machine operation.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "machine/time.h"

namespace machine {

class EventQueue {
 public:
  using Id = std::uint64_t;

  Id schedule(Time at, std::function<void()> action) {
    Id id = nextId_++;
    entries_.emplace(Key{at, id}, std::move(action));
    return id;
  }
  // Cancels by id; an id that already fired or was cancelled is ignored.
  void cancel(Id id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first.second == id) {
        entries_.erase(it);
        return;
      }
    }
  }
  Time nextTime() const { return entries_.empty() ? kNever : entries_.begin()->first.first; }
  // Pops and runs the earliest event if it is due at `now`.
  bool runOne(Time now) {
    if (entries_.empty() || entries_.begin()->first.first > now) return false;
    auto node = entries_.extract(entries_.begin());
    node.mapped()();
    return true;
  }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  using Key = std::pair<Time, Id>;
  std::map<Key, std::function<void()>> entries_;
  Id nextId_ = 1;
};

}  // namespace machine
