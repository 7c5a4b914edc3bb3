#include "host/core/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/core/picture_io.h"

namespace host {

namespace {
void appendJsonString(std::string& out, const std::string& s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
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

std::string Recorder::open(const Options& o, OutputSet& outputs, int hashWorkers, machine::Time expectedEnd) {
  std::string err;
  if (!o.frameHashes.empty()) {
    OutputFile* f = outputs.add(o.frameHashes, err);
    if (!f) return err;
    hashes_.open(*f, hashWorkers, expectedEnd);
  }
  if (!o.trace.empty() && !(trace_ = outputs.add(o.trace, err))) return err;
  if (!o.wav.empty()) {
    OutputFile* f = outputs.add(o.wav, err);
    if (!f) return err;
    wav_.open(*f, machine::Gf1::kOutputRate);
  }
  for (const PngRequest& p : o.pngs) {
    OutputFile* f = outputs.add(p.path, err);
    if (!f) return err;
    pngs_.push_back({p.at, f});
  }
  std::stable_sort(pngs_.begin(), pngs_.end(), [](const PendingPng& a, const PendingPng& b) { return a.at < b.at; });
  return "";
}

void Recorder::writePng(const PendingPng& p) {
  std::vector<std::uint8_t> bytes = encodeFourByThreePng(last_);
  p.file->write(bytes.data(), bytes.size());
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
  trace_->write(line.data(), line.size());
  // On a terminal or through a pipe a line at a time arrives as it happens
  // (the events are few), so a trace can be followed while the show runs.
  if (trace_->inPlace()) trace_->flush();
}

void Recorder::refresh(ShowRun& run) {
  machine::Machine& m = run.machine();
  machine::Time now = m.now();
  // The picture scanned out at the previous refresh was on screen until now.
  while (!pngs_.empty() && pngs_.front().at < now && haveLast_) {
    writePng(pngs_.front());
    pngs_.erase(pngs_.begin());
  }
  FrameHashes::Take take = FrameHashes::Take::Piece;
  if (hashes_.isOpen()) {
    take = hashes_.take(run);
    // This process has become one that hashes a piece of the run: nothing
    // else of the run is its business.
    if (take == FrameHashes::Take::Child) return;
  }
  const bool hashHere = hashes_.isOpen() && take == FrameHashes::Take::Inline;
  // A whole picture is kept while a PNG may need it; the hashes alone are
  // taken line by line as the picture is scanned out.
  bool wantPicture =
      (hashHere && !pngs_.empty()) || (!pngs_.empty() && pngs_.front().at < now + 2 * m.vga().framePeriod());
  if (wantPicture) {
    m.vga().scanOut(last_);
    haveLast_ = true;
  } else {
    haveLast_ = false;
  }
  if (hashHere) hashes_.hashInline(run, haveLast_ ? &last_ : nullptr);
}

void Recorder::finished(ShowRun& run, const RunResult&) {
  hashes_.finish();
  if (!pngs_.empty()) {
    // Whatever is left falls after the last refresh: the screen as it stands.
    run.machine().vga().scanOut(last_);
    for (const PendingPng& p : pngs_) writePng(p);
    pngs_.clear();
  }
  wav_.close();
}

}  // namespace host
