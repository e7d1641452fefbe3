#include "commands.h"

#include "dir_listing.h"
#include "errors.h"
#include "file_ops.h"
#include "print_settings.h"
#include "shell_rules.h"

namespace nivra {

namespace {

std::string notAvailable(const std::string& command) { return "lệnh " + command + " chưa khả dụng"; }

Json toJson(const Place& p) {
  return {{"kind", p.kind}, {"path", p.path}, {"label", p.label}, {"driveType", p.driveType}};
}

void requireRaw(const Call& call, const char* message) {
  if (!call.raw()) throw CommandError(message);
}

// The print job table is empty until printing is available, so every job id is unknown.
Reply printPage(const Call& call) {
  requireRaw(call, "print_page cần ảnh trang dạng raw");
  const Headers& h = call.headers();
  std::uint32_t job = 0;
  std::int32_t width = 0, height = 0;
  if (!parseDecimalU32(h.requiredText("x-job"), job)) throw CommandError("header x-job không hợp lệ");
  if (!parseDecimalI32(h.requiredText("x-width"), width)) throw CommandError("header x-width không hợp lệ");
  if (!parseDecimalI32(h.requiredText("x-height"), height)) throw CommandError("header x-height không hợp lệ");
  (void)parseDestHeader(h.requiredText("x-dest"));
  if (width <= 0 || height <= 0 ||
      std::uint64_t(width) * std::uint64_t(height) != call.body().size() / 4 || call.body().size() % 4 != 0) {
    throw CommandError("kích thước ảnh không khớp nội dung");
  }
  throw CommandError("lệnh in không tồn tại");
}

}  // namespace

void registerHostCommands(Dispatcher& d, HostState s) {
  auto add = [&](const char* name, Runs runs, Handler handler) {
    d.add(name, runs, std::move(handler));
    d.allow(kMainWindow, name);
  };

  add("take_opened_files", Runs::Main, [s](const Call&) { return Reply::json(s.opened.takePending()); });

  add("read_opened_file", Runs::Worker, [s](const Call& c) {
    const std::string path = c.args().string("path");
    refuseNul(path);
    s.opened.allow(path);
    return Reply::bytes(readWholeFile(path));
  });

  add("write_opened_file", Runs::Worker, [s](const Call& c) {
    requireRaw(c, "write_opened_file cần nội dung tệp dạng raw");
    const std::string path = c.headers().requiredPercentDecoded("x-file-path");
    refuseNul(path);
    if (!s.opened.isAllowed(path) && !s.saved.contains(path)) throw CommandError("chỉ ghi được tệp đang mở");
    replaceFileContents(path, c.body());
    return Reply::json(nullptr);
  });

  add("save_file", Runs::Worker, [s](const Call& c) {
    requireRaw(c, "save_file cần nội dung tệp dạng raw");
    const std::string name = c.headers().requiredPercentDecoded("x-file-name");
    checkBareFileName(name);
    auto chosen = s.desktop.chooseSavePath(name, saveFilterFor(name));
    if (!chosen) return Reply::json(nullptr);
    replaceFileContents(*chosen, c.body());
    s.saved.add(*chosen);
    return Reply::json(*chosen);
  });

  add("open_saved_file", Runs::Main, [s](const Call& c) {
    const auto args = c.args();
    const std::string path = args.string("path");
    const bool reveal = args.boolean("reveal");
    if (!s.saved.contains(path)) throw CommandError("chỉ mở được tệp vừa lưu");
    if (reveal) s.desktop.revealInFileManager(path);
    else s.desktop.openWithDefaultApp(path);
    return Reply::json(nullptr);
  });

  add("list_places", Runs::Main, [s](const Call&) {
    Json out = Json::array();
    for (const auto& p : s.desktop.listPlaces()) out.push_back(toJson(p));
    return Reply::json(out);
  });

  add("list_dir", Runs::Worker, [](const Call& c) { return Reply::json(toJson(listDirectory(c.args().string("path")))); });

  add("user_name", Runs::Main, [](const Call&) { return Reply::json(currentUserName()); });

  add("is_default_pdf_app", Runs::Main, [s](const Call&) { return Reply::json(s.desktop.isDefaultPdfApp()); });

  add("open_default_apps_settings", Runs::Main, [s](const Call&) {
    if (!s.desktop.openDefaultAppsSettings()) throw CommandError("Failed to open Settings");
    return Reply::json(nullptr);
  });

  add("open_external", Runs::Main, [s](const Call& c) {
    const std::string url = c.args().string("url");
    if (!s.desktop.openUri(checkExternalUrl(url))) throw CommandError("Không mở được " + url);
    return Reply::json(nullptr);
  });

  for (const char* name : {"open_releases_page", "desktop_edition"}) {
    add(name, Runs::Main, [name](const Call&) -> Reply { throw CommandError(notAvailable(name)); });
  }

  add("list_printers", Runs::Worker, [](const Call&) -> Reply { throw CommandError(notAvailable("list_printers")); });
  add("printer_caps", Runs::Worker, [](const Call& c) -> Reply {
    (void)c.args().string("name");
    throw CommandError(notAvailable("printer_caps"));
  });
  for (const char* name : {"printer_layout", "printer_properties"}) {
    add(name, Runs::Worker, [name](const Call& c) -> Reply {
      const auto args = c.args();
      (void)args.string("name");
      (void)decodePrintSettings(args, "settings");
      throw CommandError(notAvailable(name));
    });
  }
  add("print_begin", Runs::Worker, [](const Call& c) -> Reply {
    const auto args = c.args();
    (void)args.string("name");
    (void)args.string("docName");
    (void)decodePrintSettings(args, "settings");
    throw CommandError(notAvailable("print_begin"));
  });
  add("print_page", Runs::Worker, printPage);
  add("print_end", Runs::Worker, [](const Call& c) -> Reply {
    const auto args = c.args();
    (void)args.u32("jobId");
    (void)args.boolean("cancel");
    throw CommandError("lệnh in không tồn tại");
  });
}

}  // namespace nivra
