/*
 * Hosts the app's page in a GTK window with a WebKitGTK view and connects it to the host core. The
 * page loads from the asset table through one custom scheme and sends its commands by POST through
 * a second one; the dispatcher runs them on a worker or on the main loop, and the reply finishes
 * the same request. Events go the other way, as scripts evaluated in the page. Worker code reaches
 * the view through runOnMain. Commands are registered in the constructor, before start() builds
 * the window and loads the page.
 */
#include "app.h"

#include <cstdio>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/app_identity.h"
#include "core/bridge_script.h"
#include "core/errors.h"
#include "core/printer_options.h"
#include "core/shell_rules.h"
#include "core/text.h"
#include "core/update_config.h"
#include "single_instance.h"

namespace nivra::linux_host {

namespace {

constexpr const char* kCloseRequested = "nivra://close-requested";
constexpr const char* kDragDrop = "nivra://drag-drop";
constexpr const char* kUpdateDownload = "nivra://update-download";
// The most one read may return, 1 MiB; a larger body arrives in several reads.
constexpr std::size_t kReadChunk = 1 << 20;

// The slash after the origin matters: without it, an address whose host is longer but begins with
// the same text would match too.
bool isAppUri(const std::string& uri) {
  const std::string origin = kAppOrigin;
  return uri == origin || startsWith(uri, origin + "/") || startsWith(uri, "blob:" + origin + "/") ||
         uri == "about:blank" || uri == "about:srcdoc";
}

std::string dataDirectory(const char* base, const char* leaf) {
  return std::string(base) + "/" + kAppIdentifier + "/" + leaf;
}

// Answers the request and takes over `headers`, which WebKit's setter consumes, so callers must
// not free or reuse them. The reference to the request stays with the caller.
void finishWith(WebKitURISchemeRequest* request, Reply reply, SoupMessageHeaders* headers) {
  // The body moves to the heap and the GBytes deletes it through the callback, so it is not copied
  // and lives as long as the stream needs it.
  auto* body = new std::string(std::move(reply.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, reply.contentType.c_str());
  // Pages read the type from the headers; the response's own type is not exposed to fetch.
  soup_message_headers_replace(headers, "Content-Type", reply.contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop our own references; WebKit keeps what it still has to read.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Made afresh for each reply, because finishWith gives the headers away.
SoupMessageHeaders* ipcHeaders() {
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", kAppOrigin);
  soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST");
  // onIpcScheme collects headers by their "x-" prefix, but the page can send only the ones listed
  // here. A new command header has to be added to this list or its preflight fails.
  soup_message_headers_append(h, "Access-Control-Allow-Headers",
                              "content-type, x-file-path, x-file-name, x-job, x-width, x-height, x-dest");
  // In seconds: a preflight answer may be reused for ten minutes.
  soup_message_headers_append(h, "Access-Control-Max-Age", "600");
  soup_message_headers_append(h, "Cache-Control", "no-store");
  return h;
}

// An IPC request whose body is still being read.
struct PendingIpc {
  App* app = nullptr;
  Dispatcher* dispatcher = nullptr;
  // An owned reference, which must be set before this object is deleted because the destructor
  // releases it without a test.
  WebKitURISchemeRequest* request = nullptr;
  // Owned as well; stays null when the request has no body.
  GInputStream* stream = nullptr;
  Request call;

  ~PendingIpc() {
    if (stream) g_object_unref(stream);
    g_object_unref(request);
  }
};

// Takes ownership of `pending` and frees it before the command runs. The request needs a further
// reference, since deleting `pending` drops the one it held and the reply may come much later.
void dispatchPending(PendingIpc* pending) {
  WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(pending->request));
  Dispatcher* dispatcher = pending->dispatcher;
  Request call = std::move(pending->call);
  delete pending;
  // This callback releases the request, so it has to run exactly once for each dispatch.
  dispatcher->dispatch(std::move(call), [request](Reply reply) {
    finishWith(request, std::move(reply), ipcHeaders());
    g_object_unref(request);
  });
}

// Handles one finished read. It either starts the next read with the same `pending`, or answers or
// dispatches the request and gives `pending` up, so one read at most is open for a request.
void onBodyChunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingIpc*>(data);
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) {
    finishWith(pending->request, Reply::failure(400, std::string("cannot read the request body: ") + error->message),
               ipcHeaders());
    g_error_free(error);
    delete pending;
    return;
  }
  const gsize size = g_bytes_get_size(chunk);
  // A chunk of zero bytes is the end of the stream, so the body is complete.
  if (size == 0) {
    g_bytes_unref(chunk);
    return dispatchPending(pending);
  }
  std::string& body = pending->call.body;
  // Written as a subtraction so that no sum can overflow. The body never exceeds the limit, so the
  // difference does not wrap: with 10 bytes of room, a chunk of 10 is taken and one of 11 is
  // refused.
  if (size > kMaxRequestBodyBytes - body.size()) {
    g_bytes_unref(chunk);
    finishWith(pending->request, Reply::failure(413, "request body too large"), ipcHeaders());
    delete pending;
    return;
  }
  body.append(static_cast<const char*>(g_bytes_get_data(chunk, nullptr)), size);
  g_bytes_unref(chunk);
  g_input_stream_read_bytes_async(pending->stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr, onBodyChunk, pending);
}

// Decoded JSON arguments of a window-shell operation, with defaults for what is optional.
std::string optionalString(const Args& args, const char* key, const std::string& fallback = "") {
  return args.has(key) ? args.string(key) : fallback;
}

bool optionalBool(const Args& args, const char* key, bool fallback) {
  return args.has(key) ? args.boolean(key) : fallback;
}

// An unknown kind gets the question icon; an absent one does not come here, because showQuestion
// fills in "info".
GtkMessageType messageType(const std::string& kind) {
  if (kind == "error") return GTK_MESSAGE_ERROR;
  if (kind == "info") return GTK_MESSAGE_INFO;
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  return GTK_MESSAGE_QUESTION;
}

// Entries that are not local file addresses are dropped, so the result can be shorter than what
// was dragged, or empty.
std::vector<std::string> urisToPaths(GtkSelectionData* selection) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** it = uris; it && *it; ++it) {
    if (gchar* path = g_filename_from_uri(*it, nullptr, nullptr)) {
      // File names may hold any bytes, while the event that carries them is UTF-8 JSON.
      paths.push_back(toUtf8Lossy(path));
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

// Looks only at the offered type names, so it can answer during a motion, before any data has been
// fetched.
bool offersFiles(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    const bool uriList = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (uriList) return true;
  }
  return false;
}

}  // namespace

struct App::DragState {
  // Set by the first accepted motion, before the paths have arrived; cleared by the drop or by the
  // leave timer.
  bool inside = false;
  // Tells drag-data-received whether the data it gets belongs to a drop or to an enter.
  bool dropping = false;
  // The GLib source id of a leave that is still waiting; 0 when there is none.
  guint leaveTimer = 0;
};

App::App(const AssetTable& assets, OpenedFiles& opened, SavedFiles& saved, SingleInstance* instance, AppOptions options)
    : assets_(assets),
      opened_(opened),
      saved_(saved),
      instance_(instance),
      options_(std::move(options)),
      dispatcher_(*this),
      // The path is taken at start: once a new binary replaces it, /proc/self/exe names a deleted file.
      updater_(buildUpdateConfig(), kAppVersion, runningBinaryPath()),
      pool_(new ThreadPool(4)),
      fileEvents_(opened, [this](const std::string& path) { emit("opened-file", path); }),
      drag_(std::make_unique<DragState>()) {
  // All commands are registered before start() loads the page, so its first call already finds
  // them.
  registerHostCommands(dispatcher_, HostState{opened_, saved_, desktop_, printing_});
  registerTrustCommands(dispatcher_, trust_, kMainWindow);
  registerShellOperations();
  registerUpdater();
}

// Defined here because DragState is complete only in this file, and its owner needs the full type
// to delete it.
App::~App() = default;

void App::cancelPrintJobs() {
  if (const std::size_t n = printing_.jobs.cancelAll()) std::fprintf(stderr, "cancelled %zu abandoned print job(s)\n", n);
}

void App::runOnWorker(std::function<void()> task) { pool_->post(std::move(task)); }

// May be called from any thread. The task is queued even when the caller is already on the main
// loop, so it does not run inside this call; code that must first return its answer relies on
// that.
void App::runOnMain(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source calls the destroy function below, which deletes the heap copy of the
        // task.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Builds in order of need: the context and its schemes, the bridge script and settings, the view,
// the window, the signals and last the page. Returns false when WebKit gives no context or no
// view.
bool App::start() {
  const std::string dataDir = dataDirectory(g_get_user_data_dir(), "webkit");
  const std::string cacheDir = dataDirectory(g_get_user_cache_dir(), "webkit");
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", dataDir.c_str(),
                                                                   "base-cache-directory", cacheDir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager.
  g_object_unref(data);
  if (!context_) return false;
  // One page served from the asset table: the back-forward and memory caches of a browser only hold memory.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(context_, kAppScheme, onAppScheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kIpcScheme, onIpcScheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // The page and the command scheme have different origins, so its commands are cross-origin
  // requests and need CORS on the scheme. Marking both secure keeps them from being treated as
  // insecure content.
  for (const char* scheme : {kAppScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK((+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, kProductName);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       // A driver that attached to this run ends its session without closing the page;
                       // WebKit drops the session then, and when the driver goes away.
                       g_object_weak_ref(G_OBJECT(session), +[](gpointer self, GObject*) {
                         // Still inside WebKit's teardown of the session: close from the main loop.
                         auto* app = static_cast<App*>(self);
                         app->runOnMain([app] { app->closeWindow(); });
                       }, self);
                       // A driver asks for a view to control; it gets the existing one, so it
                       // works on the visible window and no second view is made.
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          return static_cast<App*>(self)->webview_;
                                        }),
                                        self);
                     })),
                     this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string origin = std::string(kAppOrigin) + "/*";
  // Limits the bridge script to pages of the app's own origin; the null ends the list.
  const char* allowList[] = {origin.c_str(), nullptr};
  // Injected at document start so that the bridge is there before the page's own scripts run, and
  // in the top frame only, so embedded frames do not get it.
  WebKitUserScript* script = webkit_user_script_new(
      bridgeScript(kAppVersion, options_.automation).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The variable's presence is what counts here and on the next line; an empty value turns the
  // feature on as well.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("NIVRA_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("NIVRA_CONSOLE") != nullptr);

  // The context and the automation flag can be given only at construction, so the view is made
  // with g_object_new and not changed afterwards.
  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                          "settings", settings, "is-controlled-by-automation",
                                          options_.automation ? TRUE : FALSE, nullptr));
  // The view keeps its own references to both.
  g_object_unref(content);
  g_object_unref(settings);
  if (!webview_) return false;

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), kProductName);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = kWindowMinWidth;
  hints.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_icon_name(GTK_WINDOW(window_), kAppIdentifier);
  gtk_widget_set_name(window_, "main");
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
  desktop_.setParentWindow(GTK_WINDOW(window_));
  printers_.setParentWindow(GTK_WINDOW(window_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
  // Runs however the window came to be destroyed. Clearing the pointers first lets tasks that are
  // still queued see null and do nothing with the window; the stored exit code is passed on so
  // that an earlier one is kept.
  g_signal_connect(window_, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<App*>(self);
                     app->window_ = nullptr;
                     app->webview_ = nullptr;
                     app->quit(app->exitCode_);
                   })),
                   this);
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  // Returning null means that no second window is made. A link that asks for one has already been
  // through onDecidePolicy, which may have sent it to the desktop.
  g_signal_connect(webview_, "create", G_CALLBACK((+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   })),
                   nullptr);
  if (options_.automation) {
    // A driver that launched the app ends its session by closing the page; the app ends with it.
    g_signal_connect(webview_, "close", G_CALLBACK((+[](WebKitWebView*, gpointer self) {
                       static_cast<App*>(self)->closeWindow();
                     })),
                     this);
  }
  // The page's window.print() opens GTK's print dialog; it starts from the copies, collation,
  // sides and colour of the app's print dialog when that sent them just before.
  g_signal_connect(webview_, "print", G_CALLBACK((+[](WebKitWebView*, WebKitPrintOperation* operation, gpointer self) -> gboolean {
                     auto presets = static_cast<App*>(self)->printing_.systemDialog.take();
                     // FALSE lets WebKit go on and show the dialog, here with GTK's defaults and
                     // below with the presets filled in.
                     if (!presets) return FALSE;
                     GtkPrintSettings* settings = gtk_print_settings_new();
                     if (!presets->printer.empty()) gtk_print_settings_set_printer(settings, presets->printer.c_str());
                     for (const auto& [key, value] : dialogPresets(presets->settings, {})) {
                       // Each picture is laid on its sheet by the page; the sheet stays as GTK has it.
                       if (key != "orientation") gtk_print_settings_set(settings, key.c_str(), value.c_str());
                     }
                     webkit_print_operation_set_print_settings(operation, settings);
                     g_object_unref(settings);
                     return FALSE;
                   })),
                   this);
  g_signal_connect(webview_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  g_signal_connect(webview_, "load-changed", G_CALLBACK(onLoadChanged), this);
  setupDragAndDrop();

  // Loaded last, so that the policy, load and crash handlers are connected before the first
  // navigation.
  webkit_web_view_load_uri(webview_, (std::string(kAppOrigin) + "/index.html").c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  return true;
}

// Serves the page's files. An unknown path is not an error: the table falls back to index.html and
// the reply is still 200. The request fails only when the table yields nothing at all.
void App::onAppScheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<App*>(data);
  const char* rawPath = webkit_uri_scheme_request_get_path(request);
  const std::string path = percentDecode(rawPath ? rawPath : "/");
  auto served = self->assets_.serve(path);
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset table is damaged");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  if (served->fellBack) std::fprintf(stderr, "Asset `%s` not found; fallback to index.html\n", path.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy goes with documents only; scripts, styles and images are governed by the document
  // that loads them.
  if (served->mimeType == "text/html") {
    soup_message_headers_append(headers, "Content-Security-Policy", contentSecurityPolicy().c_str());
  }
  finishWith(request, Reply{200, served->mimeType, std::move(served->bytes)}, headers);
}

// Checks a command request in steps: preflight, sender, method, headers, then the body. An early
// return has to finish the request itself, because the page would otherwise wait for an answer
// that does not come.
void App::onIpcScheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<App*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A preflight runs no command, so it is answered before the sender is checked.
  if (g_strcmp0(method, "OPTIONS") == 0) return finishWith(request, Reply{200, "text/plain", ""}, ipcHeaders());

  // Commands come only from the app's own page in the main window.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const bool fromMain = webkit_uri_scheme_request_get_web_view(request) == self->webview_;
  // g_strcmp0 accepts null, so a request without an Origin header simply does not match and is
  // refused below.
  const bool fromApp = g_strcmp0(origin, kAppOrigin) == 0;
  const char* rawPath = webkit_uri_scheme_request_get_path(request);
  std::string command = percentDecode(rawPath ? rawPath : "");
  // The path is the command name: "/plugin:window%7Cclose" is decoded and then loses its slash,
  // which gives "plugin:window|close".
  if (startsWith(command, "/")) command.erase(0, 1);
  if (!fromMain || !fromApp) {
    return finishWith(request, Reply::failure(403, "Command " + command + " not allowed by ACL"), ipcHeaders());
  }
  if (g_strcmp0(method, "POST") != 0) {
    return finishWith(request, Reply::failure(405, "commands are sent with POST"), ipcHeaders());
  }

  auto* pending = new PendingIpc{};
  pending->app = self;
  pending->dispatcher = &self->dispatcher_;
  // Reading goes on after this callback returns, so the request needs a reference of its own.
  pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  pending->call.command = command;
  // Can be fixed here because the view and origin were checked above; it is the name under which
  // this file's commands are allowed.
  pending->call.window = kMainWindow;
  std::string headerError;
  if (headers) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      // Header names do not depend on case, so they are stored in lower case, the form in which
      // handlers ask for them.
      const std::string lower = toLowerAscii(name);
      if (lower == "content-type") {
        // A prefix test, so parameters after the media type do not matter.
        pending->call.raw = startsWith(toLowerAscii(value), "application/octet-stream");
      } else if (startsWith(lower, "x-")) {
        // Checked before the header is added: kMaxHeaderCount headers fit and a value of exactly
        // kMaxHeaderValueBytes passes. Headers other than content-type and "x-" do not count.
        if (pending->call.headers.size() >= kMaxHeaderCount || std::strlen(value) > kMaxHeaderValueBytes) {
          headerError = "request headers too large";
          break;
        }
        pending->call.headers.set(lower, value);
      }
    }
  }
  if (!headerError.empty()) {
    finishWith(request, Reply::failure(431, headerError), ipcHeaders());
    delete pending;
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // Without a body the command runs at once, with empty text in its place.
  if (!body) return dispatchPending(pending);
  pending->stream = body;  // transfer full
  g_input_stream_read_bytes_async(body, kReadChunk, G_PRIORITY_DEFAULT, nullptr, onBodyChunk, pending);
}

// Sends an event to the page by evaluating a script, so it belongs on the main loop. It does
// nothing once the window is gone, and the guard in the script makes it harmless on a page without
// the bridge. listeners_ is not consulted here.
void App::emit(const std::string& event, const Json& payload) {
  if (!webview_) return;
  // Both values are written as ASCII-only JSON, so no character such as U+2028 can disturb the
  // script. Invalid UTF-8 is replaced, where the library's default would throw.
  const std::string script = "window.__NIVRA_HOST__&&window.__NIVRA_HOST__.emit(" +
                             Json(event).dump(-1, ' ', true, Json::error_handler_t::replace) + "," +
                             payload.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Records what the page listens to. "opened-file" is also passed on to fileEvents_, which sends
// its paths through emit.
void App::setListening(const std::string& event, bool on) {
  if (on) listeners_.insert(event);
  else listeners_.erase(event);
  if (event == "opened-file") fileEvents_.setListening(on);
}

// Subscriptions belong to one page, so they go when it reloads or its process ends. This also lets
// the window close without asking, because onDeleteEvent looks for a listener.
void App::clearListeners() {
  listeners_.clear();
  fileEvents_.setListening(false);
}

// Takes over the files of another launch and brings the window forward, even from hidden or
// minimised. Once the window is destroyed, only the files are passed on.
void App::onHandOff(HandOff handOff) {
  fileEvents_.receiveHandOff(handOff.cwd, handOff.argv);
  if (window_) {
    gtk_widget_show(window_);
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  }
}

void App::openExternally(const std::string& uri) {
  try {
    desktop_.openUri(checkExternalUrl(uri));
  } catch (const CommandError&) {
    // Not a web or mail link: nothing leaves the app.
  }
}

// Destroys the window without a delete-event, so the page is not asked. The destroy handler then
// clears the pointers and ends the main loop.
void App::closeWindow() {
  if (window_) gtk_widget_destroy(window_);
}

// gtk_main_quit needs a running loop; outside of one, only the exit code is recorded.
void App::quit(int code) {
  exitCode_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

// TRUE tells WebKit that the decision has been made here, FALSE leaves it to the default. App
// addresses stay in the view; others are cancelled there and may go to the desktop instead.
gboolean App::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             gpointer data) {
  auto* self = static_cast<App*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);  // no downloads into the app window
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request for a new window does not pass this test, even for an app address, so the app keeps
  // to its one view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isAppUri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Needs a click or key press, so a script cannot open outside programs by navigating on its own.
  if (webkit_navigation_action_is_user_gesture(action)) self->openExternally(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean App::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<App*>(data);
  // A page that cannot answer must not keep the window open.
  const bool pageCanAnswer = self->listens(kCloseRequested) && !self->webProcessGone_ &&
                             webkit_web_view_get_is_web_process_responsive(self->webview_);
  // FALSE lets GTK destroy the window. TRUE below keeps it open, and the page then has to call the
  // destroy operation if it agrees to close.
  if (!pageCanAnswer) return FALSE;
  self->emit(kCloseRequested, nullptr);
  return TRUE;
}

// Loads the page again after a crash, but at most when three ends fall within 60 seconds. Ends at
// 0, 10 and 20 s are followed by a reload and one at 30 s is not; by 75 s the first two have
// expired, so an end then is the third in the list and reloads again.
gboolean App::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<App*>(data);
  std::fprintf(stderr, "web process ended (reason %d)\n", static_cast<int>(reason));
  // Lets a close go through at once while there is no page to answer.
  self->webProcessGone_ = true;
  self->clearListeners();
  self->runOnWorker([self] { self->cancelPrintJobs(); });
  const gint64 now = g_get_monotonic_time();
  auto& times = self->crashTimes_;
  times.erase(std::remove_if(times.begin(), times.end(), [&](gint64 t) { return now - t > 60 * G_USEC_PER_SEC; }),
              times.end());
  times.push_back(now);
  if (times.size() <= 3 && reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<App*>(data);
          // The window may have been destroyed during the half second of waiting.
          if (!self->webview_) return G_SOURCE_REMOVE;
          // A page that died before it committed has nothing to reload.
          const char* uri = webkit_web_view_get_uri(self->webview_);
          const std::string entry = std::string(kAppOrigin) + "/index.html";
          webkit_web_view_load_uri(self->webview_, uri && isAppUri(uri) ? uri : entry.c_str());
          return G_SOURCE_REMOVE;
        },
        self);
  }
  return TRUE;
}

// Treats the start of a load as the end of the old page: its listeners go at once and its print
// jobs are withdrawn on a worker.
void App::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<App*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->clearListeners();
    // A reloaded page has forgotten its jobs; withdrawing may wait on a page being drawn.
    self->runOnWorker([self] { self->cancelPrintJobs(); });
  }
  // Cleared at the commit and not at the start, because until then there is still no new page that
  // could answer a close request.
  if (event == WEBKIT_LOAD_COMMITTED) self->webProcessGone_ = false;
}

// Turns GTK's drag signals into the page's enter, over, leave and drop events. The first motion
// asks for the paths and their arrival sends enter; later motions send over. A drop asks for the
// paths again and their arrival sends drop. DragState links these steps, since GTK delivers them
// as separate callbacks.
void App::setupDragAndDrop() {
  GtkWidget* view = GTK_WIDGET(webview_);
  g_signal_connect(view, "drag-motion",
                   G_CALLBACK((+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                  gpointer data) -> gboolean {
                     auto* self = static_cast<App*>(data);
                     // FALSE leaves drags that began inside the app, and drags without files, to
                     // WebKit's own handling. The handlers below make the same source test.
                     if (gtk_drag_get_source_widget(context) || !offersFiles(context)) return FALSE;
                     DragState& d = *self->drag_;
                     // A motion after a leave means that the pointer is back, so the waiting leave
                     // is withdrawn.
                     if (d.leaveTimer) {
                       g_source_remove(d.leaveTimer);
                       d.leaveTimer = 0;
                     }
                     gdk_drag_status(context, GDK_ACTION_COPY, time);
                     if (!d.inside) {
                       d.inside = true;
                       d.dropping = false;
                       // The paths come later, in drag-data-received, so enter is sent from there
                       // and not here.
                       gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
                     } else {
                       self->emit(kDragDrop, {{"type", "over"}, {"paths", Json::array()}, {"position", {{"x", x}, {"y", y}}}});
                     }
                     return TRUE;
                   })),
                   this);
  g_signal_connect(view, "drag-drop",
                   G_CALLBACK((+[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                  gpointer data) -> gboolean {
                     auto* self = static_cast<App*>(data);
                     DragState& d = *self->drag_;
                     // Takes a drop only from a drag that the motion handler has accepted.
                     if (gtk_drag_get_source_widget(context) || !d.inside) return FALSE;
                     if (d.leaveTimer) {
                       g_source_remove(d.leaveTimer);
                       d.leaveTimer = 0;
                     }
                     d.dropping = true;
                     // Fetched a second time because the paths sent with enter are not kept.
                     gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
                     return TRUE;
                   })),
                   this);
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK((+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                  GtkSelectionData* selection, guint, guint time, gpointer data) {
                     auto* self = static_cast<App*>(data);
                     DragState& d = *self->drag_;
                     if (gtk_drag_get_source_widget(context) || !d.inside) return;
                     // Keeps WebKit's own handler from also acting on data that was requested
                     // here.
                     g_signal_stop_emission_by_name(widget, "drag-data-received");
                     const Json pos{{"x", x}, {"y", y}};
                     if (d.dropping) {
                       // The state is reset before the event goes out, so the next motion starts a
                       // new drag.
                       d.inside = false;
                       d.dropping = false;
                       self->emit(kDragDrop, {{"type", "drop"}, {"paths", urisToPaths(selection)}, {"position", pos}});
                       // TRUE reports success; FALSE tells the source not to delete its files,
                       // since this was a copy.
                       gtk_drag_finish(context, TRUE, FALSE, time);
                     } else {
                       self->emit(kDragDrop, {{"type", "enter"}, {"paths", urisToPaths(selection)}, {"position", pos}});
                     }
                   })),
                   this);
  g_signal_connect(view, "drag-leave", G_CALLBACK((+[](GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
                     auto* self = static_cast<App*>(data);
                     DragState& d = *self->drag_;
                     if (gtk_drag_get_source_widget(context) || !d.inside) return;
                     g_signal_stop_emission_by_name(widget, "drag-leave");
                     // GTK sends a leave right before a drop; only a leave not followed by one counts.
                     if (d.leaveTimer) g_source_remove(d.leaveTimer);
                     d.leaveTimer = g_timeout_add(
                         50,
                         [](gpointer data) -> gboolean {
                           auto* self = static_cast<App*>(data);
                           DragState& d = *self->drag_;
                           // The source ends with this call, so its id is forgotten; another
                           // handler would otherwise try to remove it again.
                           d.leaveTimer = 0;
                           if (d.inside && !d.dropping) {
                             d.inside = false;
                             self->emit(kDragDrop, {{"type", "leave"}, {"paths", Json::array()}, {"position", {{"x", 0}, {"y", 0}}}});
                           }
                           return G_SOURCE_REMOVE;
                         },
                         self);
                   })),
                   this);
}

void App::registerUpdater() {
  // Adds a command and allows it for the main window in one step, so the two cannot get out of
  // line.
  auto add = [this](const char* name, Runs runs, Handler handler) {
    dispatcher_.add(name, runs, std::move(handler));
    dispatcher_.allow(kMainWindow, name);
  };
  add("desktop_edition", Runs::Main, [this](const Call&) { return Reply::json(updater_.edition()); });
  add("plugin:updater|check", Runs::Worker, [this](const Call&) {
    const auto offer = updater_.check();
    if (!offer) return Reply::json(nullptr);
    // "rid" is the handle that the page passes back to download and install this same offer.
    Json answer = {{"rid", offer->id}, {"version", offer->manifest.version}, {"currentVersion", offer->currentVersion}};
    // Optional fields are left out of the answer when the manifest had none, not sent as null.
    if (offer->manifest.notes) answer["body"] = *offer->manifest.notes;
    if (offer->manifest.pubDate) answer["date"] = *offer->manifest.pubDate;
    return Reply::json(answer);
  });
  // Progress goes out as events in order; the answer follows the last of them.
  add("plugin:updater|download", Runs::Worker, [this](const Call& c) {
    const std::uint32_t rid = c.args().u32("rid");
    // The download runs on a worker and emit needs the main loop, so each event is posted. The
    // posted task keeps the `event` pointer after send() has returned, so callers must pass string
    // literals.
    auto send = [this, rid](const char* event, Json data) {
      runOnMain([this, rid, event, data = std::move(data)] {
        emit(kUpdateDownload, {{"rid", rid}, {"event", event}, {"data", data}});
      });
    };
    updater_.download(rid, {[&](std::optional<std::uint64_t> length) {
                              send("Started", {{"contentLength", length ? Json(*length) : Json(nullptr)}});
                            },
                            [&](std::size_t n) { send("Progress", {{"chunkLength", n}}); },
                            [&] { send("Finished", Json::object()); }});
    return Reply::json(nullptr);
  });
  add("plugin:updater|install", Runs::Worker, [this](const Call& c) {
    const std::string path = updater_.install(c.args().u32("rid"));
    // execInto replaces the whole process, so it is queued for the main loop and not run inside
    // this worker's handler.
    runOnMain([this, path] { execInto(path); });
    return Reply::json(nullptr);
  });
}

// Replaces this process with the program at `path`, keeping the automation flag. On success it
// does not return.
void App::execInto(const std::string& path) {
  if (instance_) instance_->release();  // the new process must become the first instance
  std::vector<std::string> args = {path};
  if (options_.automation) args.push_back("--automation");
  // Holds pointers into the strings of `args`, so `args` must not change after this loop; execv
  // needs the closing null.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  // Reached only when execv fails. The instance has been released by now, so this process ends
  // with code 1 and does not run on.
  std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  quit(1);
}

// Registers the operations that the page's window, event, process and dialog calls use. Those that
// answer at once run on the main loop, because they touch GTK or the listener set; the dialogs
// keep `respond` and answer when the user has chosen.
void App::registerShellOperations() {
  auto allow = [this](const char* name) { dispatcher_.allow(kMainWindow, name); };
  auto sync = [&](const char* name, Handler handler) {
    dispatcher_.add(name, Runs::Main, std::move(handler));
    allow(name);
  };
  auto async = [&](const char* name, AsyncHandler handler) {
    dispatcher_.addAsync(name, std::move(handler));
    allow(name);
  };

  sync("plugin:window|set_title", [this](const Call& c) {
    const std::string title = c.args().string("title");
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    return Reply::json(nullptr);
  });
  sync("plugin:window|set_fullscreen", [this](const Call& c) {
    const bool value = c.args().boolean("value");
    if (window_) value ? gtk_window_fullscreen(GTK_WINDOW(window_)) : gtk_window_unfullscreen(GTK_WINDOW(window_));
    return Reply::json(nullptr);
  });
  // gtk_window_close raises delete-event, so the page may be asked first; the destroy operation
  // below skips that question.
  sync("plugin:window|close", [this](const Call&) {
    if (window_) gtk_window_close(GTK_WINDOW(window_));
    return Reply::json(nullptr);
  });
  sync("plugin:window|destroy", [this](const Call&) {
    // Queued, so that this handler returns its answer before the window and the view go away.
    runOnMain([this] { closeWindow(); });
    return Reply::json(nullptr);
  });
  sync("plugin:event|listen", [this](const Call& c) {
    const std::string event = c.args().string("event");
    setListening(event, true);
    return Reply::json(nullptr);
  });
  sync("plugin:event|unlisten", [this](const Call& c) {
    setListening(c.args().string("event"), false);
    return Reply::json(nullptr);
  });
  sync("plugin:app|version", [](const Call&) { return Reply::json(kAppVersion); });
  sync("plugin:process|exit", [this](const Call& c) {
    // Without a code the program ends with 0.
    const std::int32_t code = c.args().has("code") ? c.args().i32("code") : 0;
    runOnMain([this, code] { quit(code); });
    return Reply::json(nullptr);
  });
  // Starts a second process and then ends this one, unlike execInto, which keeps the process and
  // replaces its program.
  sync("plugin:process|restart", [this](const Call&) {
    const std::string exe = updater_.binaryPath();
    if (exe.empty()) throw CommandError("cannot find the program");
    if (instance_) instance_->release();  // the new process must become the first instance
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
      // Copied first, because the message is freed together with the error.
      const std::string text = error->message;
      g_error_free(error);
      throw CommandError(text);
    }
    runOnMain([this] { quit(0); });
    return Reply::json(nullptr);
  });

  // Shows a file or folder chooser. The answer is null when cancelled, a list of paths with
  // "multiple", and a single path otherwise. The arguments are checked before the dialog is
  // created, so a bad filter throws while there is nothing to clean up.
  async("plugin:dialog|open", [this](const Call& c, Respond respond) {
    const Args args = c.args();
    const bool multiple = optionalBool(args, "multiple", false);
    const bool directory = optionalBool(args, "directory", false);
    const std::string title = optionalString(args, "title");
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    if (args.has("filters")) {
      const Json& list = args.array("filters");
      for (const Json& f : list) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
            !f["extensions"].is_array()) {
          throw ArgError("filters", "invalid value: " + describeJsonValue(f) + ", expected a filter {name, extensions}");
        }
        std::vector<std::string> extensions;
        for (const Json& e : f["extensions"]) {
          if (!e.is_string()) throw ArgError("filters", typeMismatch(e, "a string"));
          extensions.push_back(e.get<std::string>());
        }
        filters.emplace_back(f["name"].get<std::string>(), std::move(extensions));
      }
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    for (const auto& [name, extensions] : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, name.c_str());
      for (const auto& ext : extensions) {
        // "*" is a pattern already and matches any file; an extension is first made into a pattern
        // that ignores case.
        gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : caseInsensitivePattern(ext).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The dialog outlives this handler, so `respond` moves to the heap; the response handler uses
    // it once and deletes it.
    auto* done = new Respond(std::move(respond));
    // The flag itself is stored as the pointer: false becomes null, which is what the response
    // handler tests for.
    g_object_set_data_full(G_OBJECT(dialog), "multiple", GINT_TO_POINTER(multiple), nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK((+[](GtkNativeDialog* d, gint response, gpointer data) {
                       auto* respond = static_cast<Respond*>(data);
                       Json result = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         const bool multiple = g_object_get_data(G_OBJECT(d), "multiple") != nullptr;
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         Json paths = Json::array();
                         for (GSList* it = files; it; it = it->next) paths.push_back(toUtf8Lossy(static_cast<char*>(it->data)));
                         // Both the list and the names in it belong to the caller, so both are
                         // freed.
                         g_slist_free_full(files, g_free);
                         if (multiple) result = paths;
                         else if (!paths.empty()) result = paths[0];
                       }
                       (*respond)(Reply::json(result));
                       delete respond;
                       // Drops the reference from gtk_file_chooser_native_new, which has kept the
                       // dialog alive until now.
                       g_object_unref(d);
                     })),
                     done);
    // Returns at once; the choice arrives through the "response" signal.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });

  // Shows a message with two or three buttons. With two the answer is true or false, with three it
  // is "yes", "no" or "cancel". Labels come from the arguments, with English defaults.
  auto showQuestion = [this](const Call& c, Respond respond, bool threeButtons) {
    const Args args = c.args();
    const std::string message = args.string("message");
    const std::string title = optionalString(args, "title", kProductName);
    const std::string kind = optionalString(args, "kind", "info");
    // The message is passed as data to "%s", so percent signs in it are shown and not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr,
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), messageType(kind),
                                               GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    if (threeButtons) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), optionalString(args, "cancelLabel", "Cancel").c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), optionalString(args, "noLabel", "No").c_str(), GTK_RESPONSE_NO);
      gtk_dialog_add_button(GTK_DIALOG(dialog), optionalString(args, "yesLabel", "Yes").c_str(), GTK_RESPONSE_YES);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(dialog), optionalString(args, "cancelLabel", "Cancel").c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), optionalString(args, "okLabel", "OK").c_str(), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    }
    // Carries the reply and the button layout to the response handler, which deletes it after
    // answering.
    struct Pending {
      Respond respond;
      bool threeButtons;
    };
    g_signal_connect(dialog, "response", G_CALLBACK((+[](GtkDialog* d, gint response, gpointer data) {
                       auto* p = static_cast<Pending*>(data);
                       Json answer;
                       if (p->threeButtons) {
                         // Closing the dialog without a button gives another response id, which
                         // counts as "cancel" here and as false below.
                         answer = response == GTK_RESPONSE_YES ? "yes" : response == GTK_RESPONSE_NO ? "no" : "cancel";
                       } else {
                         answer = response == GTK_RESPONSE_OK;
                       }
                       p->respond(Reply::json(answer));
                       delete p;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     })),
                     (new Pending{std::move(respond), threeButtons}));
    gtk_widget_show_all(dialog);
  };
  // Both handlers keep a copy of showQuestion, because the local one ends with this function.
  async("plugin:dialog|ask", [showQuestion](const Call& c, Respond r) { showQuestion(c, std::move(r), false); });
  async("plugin:dialog|message", [showQuestion](const Call& c, Respond r) { showQuestion(c, std::move(r), true); });
}

}  // namespace nivra::linux_host
