/*
 * Registers the page's commands for opened and saved files, folders, desktop services and
 * printing. Each handler decodes its arguments, calls the matching service from HostState and
 * wraps the result in a Reply; errors leave as exceptions, which the dispatcher turns into failure
 * replies. Saving a file records its path, and that record is what later lets it be overwritten or
 * opened. A print job runs from print_begin, which hands out the job id, through print_page to
 * print_end.
 */
#include "commands.h"

#include "dir_listing.h"
#include "errors.h"
#include "file_ops.h"
#include "print_page.h"
#include "print_settings.h"
#include "shell_rules.h"
#include "update_config.h"

namespace nivra {

namespace {


Json toJson(const Place& p) {
  return {{"kind", p.kind}, {"path", p.path}, {"label", p.label}, {"driveType", p.driveType}};
}

void requireRaw(const Call& call, const char* message) {
  if (!call.raw()) throw CommandError(message);
}

// The image arrives as the call's body, and readPageRequest supplies the job, size, encoding and
// placement. The document is used inside the callback alone, and no reference to it is kept
// afterwards.
Reply printPage(PrintService& printing, const Call& call) {
  const PageRequest page = readPageRequest(call);
  printing.jobs.with(page.job, [&](PrintDocument& document) {
    document.addPage(PageImage{page.width, page.height, call.body(), page.encoding}, page.dest);
  });
  return Reply::json(nullptr);
}

}  // namespace

// Handlers capture s by value, but its members are references, so the services behind it must
// outlive the dispatcher.
void registerHostCommands(Dispatcher& d, HostState s) {
  // Registering and allowing go together because the dispatcher refuses a known command that is
  // not on the window's list.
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
    // The body is taken up by the file's bytes, so the path travels percent-encoded in a header.
    const std::string path = c.headers().requiredPercentDecoded("x-file-path");
    refuseNul(path);
    // A path must be known as opened or as saved before anything is written to it.
    if (!s.opened.isAllowed(path) && !s.saved.contains(path)) throw CommandError("chỉ ghi được tệp đang mở");
    replaceFileContents(path, c.body());
    return Reply::json(nullptr);
  });

  // Runs on a worker because chooseSavePath blocks until the user has answered.
  add("save_file", Runs::Worker, [s](const Call& c) {
    requireRaw(c, "save_file cần nội dung tệp dạng raw");
    const std::string name = c.headers().requiredPercentDecoded("x-file-name");
    checkBareFileName(name);
    auto chosen = s.desktop.chooseSavePath(name, saveFilterFor(name));
    // A cancelled dialog is a normal outcome: the page gets null instead of a path, and nothing is
    // written.
    if (!chosen) return Reply::json(nullptr);
    replaceFileContents(*chosen, c.body());
    // Recorded after the write, so a write that throws leaves no entry for write_opened_file or
    // open_saved_file to accept.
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
    // The address goes through checkExternalUrl first, and its result is what gets opened, not the
    // page's own text.
    if (!s.desktop.openUri(checkExternalUrl(url))) throw CommandError("Không mở được " + url);
    return Reply::json(nullptr);
  });

  // Always the page fixed at build time: an address from a release manifest is never opened.
  add("open_releases_page", Runs::Main, [s](const Call&) {
    const std::string& page = buildUpdateConfig().releasesPage;
    if (!s.desktop.openUri(page)) throw CommandError("Không mở được " + page);
    return Reply::json(nullptr);
  });

  // This is the address of the service itself, not of the local s, so it stays valid after this
  // function returns.
  PrintService* p = &s.printing;
  add("list_printers", Runs::Worker, [p](const Call&) {
    Json out = Json::array();
    for (const auto& printer : p->printers.list()) out.push_back(toJson(printer));
    return Reply::json(out);
  });
  add("printer_caps", Runs::Worker, [p](const Call& c) { return Reply::json(toJson(p->printers.caps(c.args().string("name")))); });
  add("printer_layout", Runs::Worker, [p](const Call& c) {
    const auto args = c.args();
    const std::string name = args.string("name");
    return Reply::json(toJson(p->printers.layout(name, decodePrintSettings(args, "settings"))));
  });
  add("printer_properties", Runs::Worker, [p](const Call& c) {
    const auto args = c.args();
    const std::string name = args.string("name");
    return Reply::json(toJson(p->printers.properties(name, decodePrintSettings(args, "settings"))));
  });
  // The next system print dialog starts from the print dialog's copies, sides and colour.
  add("system_print_presets", Runs::Worker, [p](const Call& c) {
    const auto args = c.args();
    std::string printer = args.string("name");
    // The settings are decoded before set() is entered, so malformed ones throw and leave the
    // previous presets in place.
    p->systemDialog.set({std::move(printer), decodePrintSettings(args, "settings")});
    return Reply::json(nullptr);
  });
  add("print_begin", Runs::Worker, [p](const Call& c) {
    const auto args = c.args();
    const std::string name = args.string("name");
    const std::string docName = args.string("docName");
    const PrintSettings settings = decodePrintSettings(args, "settings");
    // An empty docName is replaced by the program's name, but a missing one is still an argument
    // error.
    StartedDocument started = p->printers.begin(name, docName.empty() ? "Nivra PDF Reader" : docName, settings);
    // Just the document is moved out of started; the layout and driverCopies are still read for
    // the reply below.
    const std::uint32_t id = p->jobs.add(std::move(started.document));
    return Reply::json({{"jobId", id}, {"layout", toJson(started.layout)}, {"driverCopies", started.driverCopies}});
  });
  add("print_page", Runs::Worker, [p](const Call& c) { return printPage(*p, c); });
  add("print_end", Runs::Worker, [p](const Call& c) {
    const auto args = c.args();
    const std::uint32_t id = args.u32("jobId");
    const bool cancel = args.boolean("cancel");
    // Both arguments are decoded before the job is taken, so a malformed call fails while the job
    // is still in place.
    auto document = p->jobs.take(id);
    if (cancel) document->cancel();
    else document->finish();
    return Reply::json(nullptr);
  });
}

}  // namespace nivra
