/*
 * Holds the shared tables behind printing and the JSON forms of its records. PrintJobs owns each
 * started document from add until take or cancelAll removes it. Every table guards its contents
 * with its own mutex.
 */
#include "printing.h"

#include <utility>

#include "errors.h"

namespace nivra {

void PrintJobs::throwUnknownJob() { throw CommandError("lệnh in không tồn tại"); }

std::uint32_t PrintJobs::add(std::unique_ptr<PrintDocument> document) {
  std::lock_guard lock(mutex_);
  // Zero is skipped when the counter wraps, so the id after 4294967295 is 1 and 0 never names a
  // job.
  if (++last_ == 0) last_ = 1;
  jobs_[last_] = std::move(document);
  return last_;
}

// Hands ownership to the caller; from then on `with` throws for this id. It waits for a page being
// drawn, because `with` holds the same mutex.
std::unique_ptr<PrintDocument> PrintJobs::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) throwUnknownJob();
  auto document = std::move(it->second);
  jobs_.erase(it);
  return document;
}

std::size_t PrintJobs::cancelAll() {
  std::map<std::uint32_t, std::unique_ptr<PrintDocument>> abandoned;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the table in one step, so a job is reached either by take or by this loop,
    // not both. The documents are destroyed on return, also outside the lock.
    abandoned.swap(jobs_);
  }
  // Outside the lock: withdrawing talks to the printing system.
  for (auto& [id, document] : abandoned) document->cancel();
  return abandoned.size();
}

void SystemDialogPresets::set(Presets presets) {
  std::lock_guard lock(mutex_);
  presets_ = std::move(presets);
}

std::optional<SystemDialogPresets::Presets> SystemDialogPresets::take() {
  std::lock_guard lock(mutex_);
  // Reading and clearing happen under one lock, so two callers cannot both get the same presets.
  return std::exchange(presets_, std::nullopt);
}

std::size_t PrintJobs::size() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void PrinterSettingsCache::store(const std::string& printer, Options options) {
  std::lock_guard lock(mutex_);
  entries_[printer] = std::move(options);
}

PrinterSettingsCache::Options PrinterSettingsCache::find(const std::string& printer) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(printer);
  // An unknown printer gives an empty set of options, not an error. The answer is a copy, usable
  // after the lock is released.
  return it == entries_.end() ? Options{} : it->second;
}

Json toJson(const PrinterInfo& p) { return {{"name", p.name}, {"isDefault", p.isDefault}}; }

Json toJson(const PaperInfo& p) {
  return {{"id", p.id}, {"name", p.name}, {"widthMm", p.widthMm}, {"heightMm", p.heightMm}};
}

Json toJson(const PrinterCaps& c) {
  Json papers = Json::array();
  for (const auto& p : c.papers) papers.push_back(toJson(p));
  return {{"papers", papers},
          {"defaultPaper", c.defaultPaper ? Json(*c.defaultPaper) : Json(nullptr)},
          {"defaultOrientation", c.defaultOrientation},
          {"duplex", c.duplex},
          {"color", c.color}};
}

Json toJson(const PageLayout& l) {
  return {{"dpiX", l.dpiX},   {"dpiY", l.dpiY}, {"physW", l.physW},   {"physH", l.physH},
          {"offX", l.offX},   {"offY", l.offY}, {"printW", l.printW}, {"printH", l.printH}};
}

}  // namespace nivra
