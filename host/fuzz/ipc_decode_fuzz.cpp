// Feeds untrusted IPC input (header values, a JSON body, hand-off payloads, asset blobs) to the
// host core. CommandError and ArgError are expected answers; any other exception, a crash or a
// sanitizer report is a bug.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/asset_table.h"
#include "core/commands.h"
#include "core/errors.h"
#include "core/handoff.h"
#include "core/headers.h"
#include "core/text.h"

namespace {

using namespace nivra;

// The abort makes the fuzzer record the current input as a crash. The precision in the format is
// needed because detail need not end in a null byte.
[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// Swallows the two agreed error types; another exception passes through and ends the run.
template <typename F>
void expected(F&& f) {
  try {
    f();
  } catch (const CommandError&) {
  } catch (const ArgError&) {
  }
}

// Runs a task before the posting call returns, so dispatchAll can count replies right after
// dispatch.
class InlineExecutor : public Executor {
 public:
  void runOnWorker(std::function<void()> task) override { task(); }
  void runOnMain(std::function<void()> task) override { task(); }
};

// Records nothing and touches nothing; save dialogs are always cancelled.
class NullDesktop : public Desktop {
 public:
  std::optional<std::string> chooseSavePath(const std::string&, const std::optional<FileFilter>&) override {
    return std::nullopt;
  }
  void openWithDefaultApp(const std::string&) override {}
  void revealInFileManager(const std::string&) override {}
  std::vector<Place> listPlaces() override { return {}; }
  bool isDefaultPdfApp() override { return false; }
  bool openDefaultAppsSettings() override { return false; }
  bool openUri(const std::string&) override { return false; }
};

// No printers; a job can never start, so every page is refused before it could print.
class NullPrinters : public Printers {
 public:
  std::vector<PrinterInfo> list() override { return {}; }
  PrinterCaps caps(const std::string&) override { return {}; }
  PageLayout layout(const std::string&, const PrintSettings&) override { throw CommandError("không mở được máy in"); }
  PrintSettings properties(const std::string&, const PrintSettings& s) override { return s; }
  StartedDocument begin(const std::string&, const std::string&, const PrintSettings&) override {
    throw CommandError("không kết nối được máy in");
  }
};

// A folder that exists only so that paths under its "missing/" child never do.
std::string g_prefix;

// The error_code overload keeps a failed removal from throwing while the process exits.
void removePrefix() {
  std::error_code ec;
  std::filesystem::remove_all(g_prefix, ec);
}

// Checks properties that must hold for any bytes, valid UTF-8 or not, so no expected output has to
// be known.
void checkText(std::string_view s) {
  const std::string lossy = toUtf8Lossy(s);
  check(!findUtf8Problem(lossy), "lossy output is UTF-8", s);
  if (!findUtf8Problem(s)) check(lossy == s, "lossy is identity on UTF-8", s);

  const std::string decoded = percentDecode(s);
  // An escape turns three bytes into one and other bytes are copied, so the result cannot be
  // longer.
  check(decoded.size() <= s.size(), "decoding never grows", s);
  if (s.find('%') == std::string_view::npos) check(decoded == s, "no escapes, no change", s);

  std::uint32_t u = 0;
  if (parseDecimalU32(s, u)) {
    std::uint32_t again = 0;
    // Compares the numbers and not the text, so an input that is spelled differently from
    // to_string's result still passes.
    check(parseDecimalU32(std::to_string(u), again) && again == u, "u32 round trip", s);
  }
  std::int32_t i = 0;
  if (parseDecimalI32(s, i)) {
    std::int32_t again = 0;
    check(parseDecimalI32(std::to_string(i), again) && again == i, "i32 round trip", s);
  }
  expected([&] { (void)parseDestHeader(s); });
  (void)quoteForMessage(s);
  (void)toLowerUnicode(s);
}

// Checks a value only when one is returned; a refusal by an agreed error ends inside expected().
void checkHeaders(const Headers& h, const char* name) {
  expected([&] { check(isHeaderText(h.requiredText(name)), "required text is header text"); });
  expected([&] { check(!findUtf8Problem(h.requiredPercentDecoded(name)), "decoded header is UTF-8"); });
}

void checkHandOff(std::string_view whole) {
  const std::string payload(whole);
  // Both magics must accept any payload, but only the current one is compared with the encoder.
  for (std::uint32_t magic : {kHandOffMagic, kHandOffLegacyMagic}) {
    const auto h = decodeHandOff(magic, payload);
    check(h.has_value(), "known magic decodes");
    check(!findUtf8Problem(h->cwd), "cwd is UTF-8");
    for (const auto& a : h->argv) check(!findUtf8Problem(a), "argument is UTF-8");
    // Decoding repairs invalid text, so the encoded result is compared with the repaired payload
    // and not with the raw bytes.
    if (magic == kHandOffMagic) check(encodeHandOff(h->cwd, h->argv) == toUtf8Lossy(payload), "hand-off round trip");
  }
  check(!decodeHandOff(0, payload), "unknown magic ignored");
  // A frame header is two 32-bit values, so shorter inputs cannot be read as one.
  if (whole.size() >= 8) {
    std::uint32_t magic = 0, length = 0;
    const bool ok = readFrameHeader(reinterpret_cast<const unsigned char*>(whole.data()), magic, length);
    // The length alone decides whether a header is accepted; the magic plays no part in this
    // check.
    check(ok == (length <= kMaxHandOffPayload), "frame length limit");
  }
}

void checkAssets(std::string_view whole, const std::string& route) {
  const auto table = AssetTable::parse(whole);
  if (!table) return;
  // Entry sizes are trusted in the packed blob; keep the decoder's allocation small here.
  const std::string asked = route.empty() || route == "/" ? "/index.html" : route;
  // Stops at the first path that exists, so that entry's size decides whether serve() runs: up to
  // 1 MiB it does, above that it is skipped.
  for (const std::string& path : {asked, asked + ".html", asked + "/index.html", std::string("/index.html")}) {
    if (const auto* e = table->find(path)) {
      if (e->rawSize <= (1u << 20)) (void)table->serve(route);
      return;
    }
  }
}

// Builds the whole host anew for an input, so opened files, jobs and other state do not carry over
// to the next one.
void dispatchAll(const std::vector<std::string>& values, const std::string& body) {
  InlineExecutor executor;
  NullDesktop desktop;
  OpenedFiles opened;
  SavedFiles saved;
  NullPrinters printers;
  PrintService printing{printers};
  // Declared after the objects handed to its commands, so it is destroyed before them.
  Dispatcher dispatcher(executor);
  registerHostCommands(dispatcher, HostState{opened, saved, desktop, printing});

  auto send = [&](Request request) {
    // Lives on the stack and is captured by reference, which works because InlineExecutor leaves
    // no task for later.
    int calls = 0;
    dispatcher.dispatch(std::move(request), [&](Reply reply) {
      ++calls;
      if (!reply.ok()) {
        check(!findUtf8Problem(reply.body), "error text is UTF-8", reply.body);
        // An error that starts with the JSON library's prefix means its exception text reached the
        // page instead of a message of the host.
        check(reply.body.rfind("[json.exception", 0) != 0, "library exception leaked", reply.body);
      }
    });
    check(calls == 1, "answered exactly once");
  };

  // The one request sent as raw bytes; the fuzzed values become its headers by position.
  Request page;
  page.command = "print_page";
  page.window = "main";
  page.raw = true;
  page.body = body;
  const char* names[] = {"x-job", "x-width", "x-height", "x-dest"};
  for (std::size_t i = 0; i < 4 && i < values.size(); ++i) page.headers.set(names[i], values[i]);
  send(page);

  // Commands that neither write files nor read anything named by the input.
  for (const char* command : {"print_end", "printer_layout", "printer_properties", "printer_caps", "print_begin", "system_print_presets",
                              "open_external", "open_saved_file", "take_opened_files", "is_default_pdf_app",
                              "list_places", "list_printers", "plugin:window|nope", "nope"}) {
    Request r;
    r.command = command;
    r.window = "main";
    r.body = body;
    send(r);
  }

  Request read;
  read.command = "read_opened_file";
  read.window = "main";
  // dump() throws on invalid UTF-8, so the value is repaired first; otherwise the harness itself
  // would fail here.
  read.body = Json{{"path", g_prefix + "/missing/" + toUtf8Lossy(values.empty() ? "" : values[0])}}.dump();
  send(read);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/nivra-fuzz-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  g_prefix = tmpl;
  std::atexit(removePrefix);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes are used twice: whole for the binary decoders, and split by the provider into
  // four strings and a body for the rest.
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  FuzzedDataProvider fdp(data, size);
  std::vector<std::string> values;
  for (int i = 0; i < 4; ++i) values.push_back(fdp.ConsumeRandomLengthString(256));
  const std::string body = fdp.ConsumeRemainingBytesAsString();

  Headers headers;
  headers.set("x-file-path", values[0]);
  headers.set("x-dest", values[1]);
  for (const auto& v : values) checkText(v);
  checkHeaders(headers, "x-file-path");
  checkHeaders(headers, "x-dest");
  // Not set above, so this takes the path of an absent header.
  checkHeaders(headers, "x-missing");
  // Limits the text checks to 4096 bytes; dispatchAll still gets the full body.
  checkText(body.substr(0, 4096));

  checkHandOff(whole);
  checkAssets(whole, values[0]);
  dispatchAll(values, body);
  return 0;
}
