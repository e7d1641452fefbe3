#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/asset_table.h"
#include "core/commands.h"
#include "core/dispatcher.h"
#include "core/handoff.h"
#include "core/opened_file_events.h"
#include "core/opened_files.h"
#include "core/thread_pool.h"
#include "desktop_linux.h"
#include "updater_linux.h"
#include "printing_cups.h"
#include "trust_store_linux.h"

namespace nivra::linux_host {

class SingleInstance;

struct AppOptions {
  bool automation = false;
  std::vector<std::string> argv;  // for restart
};

// The main window with its web view, the app and IPC schemes, and the window-shell operations.
class App : public Executor {
 public:
  App(const AssetTable& assets, OpenedFiles& opened, SavedFiles& saved, SingleInstance* instance, AppOptions options);
  ~App() override;

  // Creates the window and loads the entry page; false when that failed.
  bool start();
  void onHandOff(HandOff handOff);

  void runOnWorker(std::function<void()> task) override;
  void runOnMain(std::function<void()> task) override;

  int exitCode() const { return exitCode_; }
  // Jobs the page started and never ended must not hold the printer's queue.
  void cancelPrintJobs();

 private:
  static void onAppScheme(WebKitURISchemeRequest* request, gpointer self);
  static void onIpcScheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);

  void registerShellOperations();
  void registerUpdater();
  // Replaces this process with the program at `path`, without a shell; returns only on failure.
  void execInto(const std::string& path);
  void setupDragAndDrop();
  void emit(const std::string& event, const Json& payload);
  bool listens(const std::string& event) const { return listeners_.count(event) > 0; }
  void setListening(const std::string& event, bool on);
  void clearListeners();
  void openExternally(const std::string& uri);
  // Closes without asking the page; the app ends once the window is gone.
  void closeWindow();
  void quit(int code);

  const AssetTable& assets_;
  OpenedFiles& opened_;
  SavedFiles& saved_;
  SingleInstance* instance_;
  AppOptions options_;
  LinuxDesktop desktop_;
  LinuxTrustStore trust_;
  CupsPrinters printers_;
  PrintService printing_{printers_};
  Dispatcher dispatcher_;
  LinuxUpdater updater_;
  ThreadPool* pool_;  // never joined: a worker may wait on a dialog when the process ends

  GtkWidget* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::set<std::string> listeners_;  // events the current page listens to
  OpenedFileEvents fileEvents_;
  bool webProcessGone_ = false;
  std::vector<gint64> crashTimes_;
  int exitCode_ = 0;

  struct DragState;
  std::unique_ptr<DragState> drag_;
};

}  // namespace nivra::linux_host
