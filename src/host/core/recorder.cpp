#include "host/core/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "host/core/picture_io.h"

namespace host {

namespace {
std::string fileError(const std::string& path) {
  return "cannot write '" + shown(path) + "': " + std::strerror(errno);
}

void appendJsonString(std::string& out, const std::string& s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Code page 437 bytes pass as \u00XX so the line stays valid UTF-8.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}
}  // namespace

Recorder::~Recorder() {
  if (hashes_) std::fclose(hashes_);
  if (trace_) std::fclose(trace_);
}

std::string Recorder::open(const Options& o) {
  if (!o.frameHashes.empty()) {
    hashes_ = std::fopen(o.frameHashes.c_str(), "w");
    if (!hashes_) return fileError(o.frameHashes);
  }
  if (!o.trace.empty()) {
    trace_ = std::fopen(o.trace.c_str(), "w");
    if (!trace_) return fileError(o.trace);
  }
  if (!o.wav.empty()) {
    if (std::string err = wav_.open(o.wav, machine::Gf1::kOutputRate); !err.empty()) return err;
  }
  for (const PngRequest& p : o.pngs) {
    // Make sure the file can be created now; it is filled when its time comes.
    std::FILE* f = std::fopen(p.path.c_str(), "ab");
    if (!f) return fileError(p.path);
    std::fclose(f);
  }
  pngs_ = o.pngs;
  std::stable_sort(pngs_.begin(), pngs_.end(), [](const PngRequest& a, const PngRequest& b) { return a.at < b.at; });
  return "";
}

std::string Recorder::traceLine(const machine::TraceEvent& e) {
  char t[48];
  std::snprintf(t, sizeof t, "%.6f", machine::secondsFromPicos(e.t));
  std::string line = "{\"t\":";
  line += t;
  line += ",\"event\":";
  appendJsonString(line, e.name);
  for (const auto& [key, value] : e.fields) {
    line += ",";
    appendJsonString(line, key);
    line += ":";
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
      line += std::to_string(*i);
    } else {
      appendJsonString(line, std::get<std::string>(value));
    }
  }
  line += "}\n";
  return line;
}

void Recorder::trace(ShowRun&, const machine::TraceEvent& e) {
  if (!trace_) return;
  std::string line = traceLine(e);
  // A line at a time reaches the file as it happens (the events are few),
  // so a trace can be followed while the show runs.
  if ((std::fwrite(line.data(), 1, line.size(), trace_) != line.size() || std::fflush(trace_) != 0) && error_.empty())
    error_ = "writing the trace failed";
}

void Recorder::refresh(ShowRun& run) {
  machine::Machine& m = run.machine();
  machine::Time now = m.now();
  // The picture scanned out at the previous refresh was on screen until now.
  while (!pngs_.empty() && pngs_.front().at < now && haveLast_) {
    if (!writePng(pngs_.front().path, last_) && error_.empty()) error_ = fileError(pngs_.front().path);
    pngs_.erase(pngs_.begin());
  }
  // A whole picture is kept while a PNG may need it; the hashes alone are
  // taken line by line as the picture is scanned out.
  bool wantPicture = (hashes_ != nullptr && !pngs_.empty()) ||
                     (!pngs_.empty() && pngs_.front().at < now + 2 * m.vga().framePeriod());
  if (wantPicture) {
    m.vga().scanOut(last_);
    haveLast_ = true;
  } else {
    haveLast_ = false;
  }
  if (hashes_) {
    // Nothing the picture depends on has changed: the same picture, the
    // same hash.
    std::uint64_t generation = m.vga().pictureGeneration();
    if (!haveHash_ || generation != hashGeneration_) {
      if (haveLast_) {
        hash_ = pictureHash(last_);
      } else {
        PictureHasher hasher;
        m.vga().scanOut(hasher);
        hash_ = hasher.finish();
      }
      hashGeneration_ = generation;
      haveHash_ = true;
    }
    std::fprintf(hashes_, "%" PRIu64 " %.6f %016" PRIx64 "\n", index_, machine::secondsFromPicos(now), hash_);
  }
  ++index_;
}

std::string Recorder::finish(ShowRun& run) {
  if (!pngs_.empty()) {
    // Whatever is left falls after the last refresh: the screen as it stands.
    run.machine().vga().scanOut(last_);
    for (const PngRequest& p : pngs_)
      if (!writePng(p.path, last_) && error_.empty()) error_ = fileError(p.path);
    pngs_.clear();
  }
  if (hashes_ && std::fclose(hashes_) != 0 && error_.empty()) error_ = "writing the frame hashes failed";
  hashes_ = nullptr;
  if (trace_ && std::fclose(trace_) != 0 && error_.empty()) error_ = "writing the trace failed";
  trace_ = nullptr;
  if (std::string err = wav_.close(); !err.empty() && error_.empty()) error_ = err;
  return error_;
}

}  // namespace host
