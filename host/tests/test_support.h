/*
 * Lets the command tests run the real dispatcher without threads, a desktop or a printer. Host
 * builds a Request and hands it to the Dispatcher, whose tasks InlineExecutor runs on the spot, so
 * the reply is there when the call returns. The commands meet FakeDesktop and FakePrinters, which
 * record what they are asked and answer from fields that a test sets beforehand. Tests then check
 * the reply with expectJson or expectError and read the recordings from Host's public members.
 */
#pragma once

// Shared fixtures: temp folders, file helpers, a synchronous executor and a recording desktop.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/commands.h"
#include "core/desktop.h"
#include "core/dispatcher.h"
#include "core/errors.h"
#include "core/opened_files.h"
#include "core/printing.h"

namespace nivra::test {

// A fresh folder under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR counts only when it is set and not empty. mkdtemp() replaces the X characters in
    // place, so it needs the writable buffer, and the path may be stored only after the call.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nivra-test-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The overloads taking an error_code do not throw for file system errors, which matters in a
    // destructor: an exception leaving it would end the program.
    std::error_code ec;
    // Restore access first so that a test that locked a folder still cleans up.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would be a second owner, and the first one destroyed would delete the folder under the
  // other.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Joins as plain text without tidying the path, so dir / "./a.pdf" keeps its "./". Tests of
  // exact path matching depend on that.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed open leaves the stream in a failed state, so this check catches that as well.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> folderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives entries in no set order, so they are sorted to compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Header values carry paths percent-encoded.
inline std::string percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Taken as unsigned so that bytes above 0x7F give table indexes from 0 to 15: 0xC3 becomes
  // "%C3". A plain char may be negative there.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// Runs every task at once, remembering which side it was posted to.
class InlineExecutor : public Executor {
 public:
  void runOnWorker(std::function<void()> task) override {
    ++workerTasks;
    // Tasks can nest, since one may post another while it runs. The old value is put back
    // afterwards instead of false.
    const bool was = onWorker;
    onWorker = true;
    task();
    onWorker = was;
  }
  void runOnMain(std::function<void()> task) override {
    ++mainTasks;
    // A main task posted from inside a worker task must not look like worker code, so onWorker is
    // cleared while it runs and restored for the rest of the worker task.
    const bool wasWorker = onWorker, wasMain = onMainTask;
    onWorker = false;
    onMainTask = true;
    task();
    onWorker = wasWorker;
    onMainTask = wasMain;
  }

  int workerTasks = 0;
  int mainTasks = 0;
  bool onWorker = false;
  bool onMainTask = false;  // inside a task posted with runOnMain
};

// Requests are appended to the lists in call order and nothing reaches the real desktop. With
// saveAnswer left empty, chooseSavePath returns no path.
class FakeDesktop : public Desktop {
 public:
  std::optional<std::string> chooseSavePath(const std::string& suggestedName,
                                            const std::optional<FileFilter>& filter) override {
    saveRequests.emplace_back(suggestedName, filter);
    return saveAnswer;
  }
  void openWithDefaultApp(const std::string& path) override { opened.push_back(path); }
  void revealInFileManager(const std::string& path) override { revealed.push_back(path); }
  std::vector<Place> listPlaces() override { return places; }
  bool isDefaultPdfApp() override { return isDefault; }
  bool openDefaultAppsSettings() override {
    ++settingsCalls;
    return settingsOk;
  }
  bool openUri(const std::string& uri) override {
    uris.push_back(uri);
    return uriOk;
  }

  std::optional<std::string> saveAnswer;
  std::vector<std::pair<std::string, std::optional<FileFilter>>> saveRequests;
  std::vector<std::string> opened, revealed, uris;
  std::vector<Place> places;
  bool isDefault = false;
  bool settingsOk = true;
  bool uriOk = true;
  int settingsCalls = 0;
};

// What a fake printer received: pages as (width, height, dest) and how the job ended.
struct FakeJob {
  std::string printer, docName;
  PrintSettings settings;
  std::vector<std::tuple<std::int32_t, std::int32_t, DestRect>> pages;
  bool finished = false, cancelled = false;
  // Filled together with pages, so entry i is the encoding of pages[i].
  std::vector<PageEncoding> encodings;
};

// Every printer name gets the same capabilities, layout and settings, whether or not it is in the
// list.
class FakePrinters : public Printers {
 public:
  std::vector<PrinterInfo> list() override { return printers; }
  PrinterCaps caps(const std::string&) override { return caps_; }
  PageLayout layout(const std::string&, const PrintSettings&) override { return layout_; }
  PrintSettings properties(const std::string&, const PrintSettings& s) override { return s; }
  StartedDocument begin(const std::string& name, const std::string& docName, const PrintSettings& s) override {
    // Owned jointly by the document and the jobs list, so a test can read how a job ended after
    // its document is destroyed.
    auto job = std::make_shared<FakeJob>(FakeJob{name, docName, s, {}, false, false, {}});
    jobs.push_back(job);
    class Doc : public PrintDocument {
     public:
      explicit Doc(std::shared_ptr<FakeJob> job, bool failEnd) : job_(std::move(job)), failEnd_(failEnd) {}
      void addPage(const PageImage& image, const DestRect& dest) override {
        job_->pages.emplace_back(image.width, image.height, dest);
        job_->encodings.push_back(image.encoding);
      }
      void finish() override {
        // Throws before finished is set, so a failed job stays unfinished in the record.
        if (failEnd_) throw CommandError("không kết thúc được lệnh in: broken pipe");
        job_->finished = true;
      }
      void cancel() noexcept override { job_->cancelled = true; }

     private:
      std::shared_ptr<FakeJob> job_;
      bool failEnd_;
    };
    return {std::make_unique<Doc>(job, failEnd), layout_, true};
  }

  std::vector<PrinterInfo> printers{{"Office", false}, {"Home", true}};
  PrinterCaps caps_{{{9, "A4", 210, 297}}, 9, 1, true, true};
  // Resolution, sheet size, offset and printable size, each across and then down. The margins are
  // equal on both sides: 4961 - 2 * 100 = 4761 and 7016 - 2 * 100 = 6816.
  PageLayout layout_{600, 600, 4961, 7016, 100, 100, 4761, 6816};
  std::vector<std::shared_ptr<FakeJob>> jobs;
  bool failEnd = false;
};

// The host commands wired to fakes, as the main window sees them.
class Host {
 public:
  Host() { registerHostCommands(dispatcher, HostState{opened, saved, desktop, printing}); }

  Reply send(Request request) {
    int calls = 0;
    bool fromMainTask = false;
    Reply answer;
    // The callback writes to locals by reference. That works because the executor runs each task
    // before returning, so the answer has been given by the time dispatch() ends.
    dispatcher.dispatch(std::move(request), [&](Reply r) {
      ++calls;
      fromMainTask = executor.onMainTask;
      EXPECT_FALSE(executor.onWorker) << "answered on a worker";
      answer = std::move(r);
    });
    EXPECT_EQ(calls, 1) << "respond must be called exactly once";
    // Kept apart from the reply so that a test can ask whether the answer came from inside a task
    // posted to the main side.
    lastAnsweredFromMainTask = fromMainTask;
    return answer;
  }

  Reply json(const std::string& command, const std::string& body, const std::string& window = "main") {
    Request r;
    r.command = command;
    r.window = window;
    r.body = body;
    return send(std::move(r));
  }

  Reply raw(const std::string& command, const std::string& body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
    Request r;
    r.command = command;
    r.window = "main";
    r.raw = true;
    r.body = body;
    for (const auto& [k, v] : headers) r.headers.set(k, v);
    return send(std::move(r));
  }

  InlineExecutor executor;
  FakeDesktop desktop;
  OpenedFiles opened;
  SavedFiles saved;
  FakePrinters printers;
  // Members are initialised in the order they are declared, so printers must stay above this line
  // and executor above dispatcher.
  PrintService printing{printers};
  Dispatcher dispatcher{executor};
  bool lastAnsweredFromMainTask = false;
};

// Expects a 400 with exactly this text.
inline void expectError(const Reply& reply, const std::string& text) {
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, text);
  EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
}

inline void expectJson(const Reply& reply, const std::string& json) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, json);
  EXPECT_EQ(reply.contentType, "application/json");
}

}  // namespace nivra::test
