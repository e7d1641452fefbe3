#pragma once

// The printing service's records and the platform's side of it: printers, their papers and
// geometry, and a started document that takes page images.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "headers.h"
#include "print_settings.h"

namespace nivra {

struct PrinterInfo {
  std::string name;
  bool isDefault = false;
};

struct PaperInfo {
  std::uint16_t id = 0;
  std::string name;
  double widthMm = 0, heightMm = 0;
};

struct PrinterCaps {
  std::vector<PaperInfo> papers;
  std::optional<std::uint16_t> defaultPaper;
  std::uint8_t defaultOrientation = 1;
  bool duplex = false;
  bool color = false;
};

// Device pixels; the offsets place the printable area on the sheet.
struct PageLayout {
  std::int32_t dpiX = 0, dpiY = 0, physW = 0, physH = 0, offX = 0, offY = 0, printW = 0, printH = 0;
};

enum class PageEncoding { Rgba, Jpeg };

// One page image as the UI sent it: RGBA rows, top to bottom, or a JPEG of that size.
struct PageImage {
  std::int32_t width = 0, height = 0;
  const std::string& bytes;
  PageEncoding encoding = PageEncoding::Rgba;
};

// A document the printing system has accepted and is receiving. Errors are CommandError.
class PrintDocument {
 public:
  virtual ~PrintDocument() = default;
  // `dest` is in device pixels relative to the printable area.
  virtual void addPage(const PageImage& image, const DestRect& dest) = 0;
  virtual void finish() = 0;
  // Withdraws the job; never throws.
  virtual void cancel() noexcept = 0;
};

struct StartedDocument {
  std::unique_ptr<PrintDocument> document;
  PageLayout layout;
  bool driverCopies = true;
};

// The platform's printers. Every method may throw CommandError with the command's text.
class Printers {
 public:
  virtual ~Printers() = default;
  virtual std::vector<PrinterInfo> list() = 0;
  virtual PrinterCaps caps(const std::string& name) = 0;
  virtual PageLayout layout(const std::string& name, const PrintSettings& settings) = 0;
  // The platform's own settings screen for this printer; answers the settings as changed.
  virtual PrintSettings properties(const std::string& name, const PrintSettings& settings) = 0;
  virtual StartedDocument begin(const std::string& name, const std::string& docName, const PrintSettings& settings) = 0;
};

// Started documents by job id. Pages are drawn under the table's lock, one at a time.
class PrintJobs {
 public:
  std::uint32_t add(std::unique_ptr<PrintDocument> document);
  // Runs `use` on the job under the lock; an unknown id is "lệnh in không tồn tại".
  template <typename Fn>
  void with(std::uint32_t id, Fn&& use) {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) throwUnknownJob();
    use(*it->second);
  }
  std::unique_ptr<PrintDocument> take(std::uint32_t id);
  // Cancels every open job, for when the page that started them is gone. Answers how many.
  std::size_t cancelAll();
  std::size_t size() const;

 private:
  [[noreturn]] static void throwUnknownJob();
  mutable std::mutex mutex_;
  std::uint32_t last_ = 0;
  std::map<std::uint32_t, std::unique_ptr<PrintDocument>> jobs_;
};

// Per printer, the options the user chose on the platform's settings screen, kept for the
// life of the process and laid under each later job for that printer.
class PrinterSettingsCache {
 public:
  using Options = std::map<std::string, std::string>;
  void store(const std::string& printer, Options options);
  Options find(const std::string& printer) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Options> entries_;
};

// What the print dialog chose, for the system's print dialog that the page opens next to start
// from. Taken once: a later system dialog the page opens on its own starts from GTK's defaults.
class SystemDialogPresets {
 public:
  struct Presets {
    std::string printer;
    PrintSettings settings;
  };
  void set(Presets presets);
  std::optional<Presets> take();

 private:
  std::mutex mutex_;
  std::optional<Presets> presets_;
};

class PrintService {
 public:
  explicit PrintService(Printers& backend) : printers(backend) {}
  Printers& printers;
  PrintJobs jobs;
  SystemDialogPresets systemDialog;
};

Json toJson(const PrinterInfo& p);
Json toJson(const PaperInfo& p);
Json toJson(const PrinterCaps& c);
Json toJson(const PageLayout& l);

}  // namespace nivra
