#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app.h"
#include "core/app_identity.h"
#include "core/asset_table.h"
#include "core/launch_options.h"
#include "core/opened_files.h"
#include "single_instance.h"

extern "C" const char nivra_assets_start[];
extern "C" const char nivra_assets_end[];

namespace {

std::string currentDirectory() {
  std::vector<char> buf(4096);
  while (true) {
    if (::getcwd(buf.data(), buf.size())) return buf.data();
    if (errno != ERANGE || buf.size() > (1u << 20)) return "";
    buf.resize(buf.size() * 2);
  }
}

// A DRM render node is what Mesa needs for GL on a real GPU.
bool gpuRenderNodeFound() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      const std::string path = std::string("/dev/dri/") + name;
      if (access(path.c_str(), R_OK | W_OK) == 0) found = true;
    }
  }
  g_dir_close(dir);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nivra;
  const std::vector<std::string> args(argv, argv + argc);
  const LaunchOptions launch = readLaunchOptions(args);

  const std::string cwd = currentDirectory();
  OpenedFiles opened;
  opened.receive(cwd, args);

  // A second instance hands its arguments over and ends before touching the display.
  auto instance = linux_host::SingleInstance::acquireOrForward(cwd, args);
  if (!instance) return 0;

  SavedFiles saved;

  auto assets = AssetTable::parse(std::string_view(nivra_assets_start, nivra_assets_end - nivra_assets_start));
  if (!assets) {
    std::fprintf(stderr, "failed to build the embedded context: the asset table is damaged\n");
    return 101;
  }

  // Accessibility needs a session bus that test displays lack; its absence must not stall start-up.
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) g_setenv("NO_AT_BRIDGE", "1", FALSE);
  // The web process inherits this; a value the user set wins.
  if (drawOnCpu(gpuRenderNodeFound(), g_getenv("LIBGL_ALWAYS_SOFTWARE")))
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running %s: cannot open the display\n", kProductName);
    return 1;
  }
  g_set_prgname(kAppIdentifier);
  g_set_application_name(kProductName);

  auto* app = new linux_host::App(*assets, opened, saved, instance.get(), {launch.automation, args});
  instance->listen([app](HandOff handOff) { app->onHandOff(std::move(handOff)); });
  if (!app->start()) {
    std::fprintf(stderr, "error while running %s\n", kProductName);
    return 1;
  }
  gtk_main();
  const int code = app->exitCode();
  app->cancelPrintJobs();
  instance->release();
  std::fflush(nullptr);
  // Workers may still wait on a dialog; ending here avoids joining them.
  _exit(code);
}
