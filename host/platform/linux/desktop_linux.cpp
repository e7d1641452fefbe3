/*
 * Answers the app's desktop requests through GIO and GTK. Most of the work runs on the calling
 * thread, but the save dialog is built on the main loop and its answer travels back through a
 * promise. Opening and revealing files go through launchDefault, with D-Bus tried first for
 * revealing, and both throw a CommandError when nothing worked. The settings and URI calls report
 * failure as false instead. GLib strings and objects are owned by hand here, so each early return
 * has to come after the matching release.
 */
#include "desktop_linux.h"

#include <gio/gdesktopappinfo.h>

#include <future>
#include <memory>
#include <sys/stat.h>

#include "core/errors.h"
#include "core/shell_rules.h"
#include "core/text.h"

namespace nivra::linux_host {

namespace {

// stat follows symbolic links, so a link to a folder counts as one; a path that can't be examined
// counts as no folder.
bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes ownership of a string that must be released with g_free, and turns null into an empty
// string. Never pass it a pointer that GLib keeps, such as the result of g_get_home_dir.
std::string takeString(char* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// The message is copied out before the GError is freed. The error argument may be null, and it
// stays untouched when the launch succeeds.
bool launchDefault(const std::string& uri, std::string* error) {
  GError* err = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  if (!ok && err) {
    if (error) *error = err->message;
    g_error_free(err);
  }
  return ok;
}

std::string fileUri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  std::string uri = takeString(g_file_get_uri(file));
  g_object_unref(file);
  return uri;
}

// The order of the tests decides the type: an optical device such as /dev/sr0 is recognised first,
// then a root that isn't native counts as network, and only then do the drive's removable and
// eject flags matter. A mount without a drive object is "other" if it can be unmounted and "fixed"
// if not.
std::string driveTypeOf(GMount* mount) {
  GVolume* volume = g_mount_get_volume(mount);
  std::string device;
  if (volume) {
    device = takeString(g_volume_get_identifier(volume, G_VOLUME_IDENTIFIER_KIND_UNIX_DEVICE));
    g_object_unref(volume);
  }
  if (startsWith(device, "/dev/sr")) return "cdrom";
  GFile* root = g_mount_get_root(mount);
  const bool native = g_file_is_native(root);
  g_object_unref(root);
  if (!native) return "network";
  GDrive* drive = g_mount_get_drive(mount);
  std::string type = "fixed";
  if (drive) {
    if (g_drive_is_media_removable(drive) || g_drive_can_eject(drive)) type = "removable";
    g_object_unref(drive);
  } else if (g_mount_can_unmount(mount)) {
    type = "other";
  }
  return type;
}

}  // namespace

// Each letter becomes a two-character class and other characters stand for themselves: "pdf" gives
// "*.[pP][dD][fF]" and "7z" gives "*.7[zZ]".
std::string caseInsensitivePattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      // Glob characters are escaped so that they match literally.
      if (c == '*' || c == '?' || c == '[' || c == ']') pattern += '\\';
      pattern += c;
      continue;
    }
    // Setting bit 0x20 lowers an ASCII letter and leaves a lowercase one alone: 'P' (0x50) becomes
    // 'p' (0x70).
    const char lower = static_cast<char>(c | 0x20);
    pattern += '[';
    pattern += lower;
    pattern += static_cast<char>(lower - 'a' + 'A');
    pattern += ']';
  }
  return pattern;
}

// Blocks the calling thread until the user answers, so it must not be called on the thread that
// runs the main loop: the dialog could then never respond. An empty result means that no path was
// chosen.
std::optional<std::string> LinuxDesktop::chooseSavePath(const std::string& suggestedName,
                                                        const std::optional<FileFilter>& filter) {
  struct Job {
    std::string name;
    std::optional<FileFilter> filter;
    GtkWindow* parent;
    std::promise<std::optional<std::string>> result;
  };
  auto job = new Job{suggestedName, filter, parent_, {}};
  // The future is taken before the job is handed over, because the response handler deletes the
  // job and this thread may not touch it afterwards.
  auto future = job->result.get_future();
  // Dialogs belong to the main thread; this worker waits for the answer.
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(nullptr, job->parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, job->name.c_str());
        if (job->filter) {
          GtkFileFilter* f = gtk_file_filter_new();
          gtk_file_filter_set_name(f, job->filter->label.c_str());
          gtk_file_filter_add_pattern(f, caseInsensitivePattern(job->filter->pattern).c_str());
          gtk_file_chooser_add_filter(chooser, f);
        }
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        g_signal_connect(dialog, "response", G_CALLBACK((+[](GtkNativeDialog* d, gint response, gpointer data) {
                           auto* job = static_cast<Job*>(data);
                           std::optional<std::string> path;
                           if (response == GTK_RESPONSE_ACCEPT) {
                             char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                             if (chosen) path = toUtf8Lossy(takeString(chosen));
                           }
                           // Set for every response, cancelling included, since the waiting worker
                           // has no other way to wake up. The future's shared state outlives the
                           // promise, so the job can be deleted right after.
                           job->result.set_value(path);
                           delete job;
                           g_object_unref(d);
                         })),
                         job);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        return G_SOURCE_REMOVE;
      },
      job);
  return future.get();
}

void LinuxDesktop::openWithDefaultApp(const std::string& path) {
  if (!launchDefault(fileUri(path), nullptr)) throw CommandError("Không mở được " + path);
}

// Asks the session's file manager to select the file and waits at most 3000 ms for its reply. No
// bus, an error or a timeout all lead to the fallback below.
void LinuxDesktop::revealInFileManager(const std::string& path) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus) {
    const std::string uri = fileUri(path);
    // The "^as" format reads a null-terminated array of C strings; without the final null it would
    // read past the end.
    const char* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return;
    }
  }
  if (err) g_error_free(err);
  // No file manager service: show the folder instead.
  std::string folder = path.substr(0, path.rfind('/'));
  // For a file directly under the root, such as "/a.pdf", the part before the last slash is empty.
  if (folder.empty()) folder = "/";
  std::string error;
  if (!launchDefault(fileUri(folder), &error)) throw CommandError(error.empty() ? "Không mở được " + path : error);
}

std::vector<Place> LinuxDesktop::listPlaces() {
  std::vector<Place> places;
  const std::string home = g_get_home_dir();
  const std::pair<const char*, GUserDirectory> folders[] = {{"desktop", G_USER_DIRECTORY_DESKTOP},
                                                            {"documents", G_USER_DIRECTORY_DOCUMENTS},
                                                            {"downloads", G_USER_DIRECTORY_DOWNLOAD}};
  for (const auto& [kind, which] : folders) {
    const char* dir = g_get_user_special_dir(which);
    // xdg-user-dirs points unset folders at home; listing home twice helps nobody.
    if (dir && home != dir && isFolder(dir)) places.push_back({kind, toUtf8Lossy(dir), "", ""});
  }
  if (isFolder(home)) places.push_back({"home", toUtf8Lossy(home), "", ""});

  // Mount information only: nothing here touches the disks themselves, so sleeping drives stay asleep.
  places.push_back({"drive", "/", "", "fixed"});
  GVolumeMonitor* monitor = g_volume_monitor_get();
  GList* mounts = g_volume_monitor_get_mounts(monitor);
  for (GList* it = mounts; it; it = it->next) {
    GMount* mount = G_MOUNT(it->data);
    if (!g_mount_is_shadowed(mount)) {
      GFile* root = g_mount_get_root(mount);
      char* path = g_file_get_path(root);
      g_object_unref(root);
      // A mount without a local path can't be listed by path, and "/" already has its own entry
      // above.
      if (path && std::string(path) != "/") {
        const std::string type = driveTypeOf(mount);
        const std::string label = type == "cdrom" ? "" : takeString(g_mount_get_name(mount));
        places.push_back({"drive", toUtf8Lossy(path), toUtf8Lossy(label), type});
      }
      g_free(path);
    }
  }
  g_list_free_full(mounts, g_object_unref);
  g_object_unref(monitor);
  return places;
}

// Joins the handler's desktop id and command line into one text, since either may be missing, and
// lets commandLineIsThisApp judge both at once. With no handler at all the answer is false.
bool LinuxDesktop::isDefaultPdfApp() {
  GAppInfo* app = g_app_info_get_default_for_type("application/pdf", FALSE);
  if (!app) return false;
  std::string text;
  if (const char* id = g_app_info_get_id(app)) text += id;
  text += " ";
  if (const char* cmd = g_app_info_get_commandline(app)) text += cmd;
  g_object_unref(app);
  return commandLineIsThisApp(text);
}

// True means either that the association was set or that a settings program was started; in the
// second case the user still has to make the choice.
bool LinuxDesktop::openDefaultAppsSettings() {
  // Where the app is installed, the association is set directly, as the desktop's own file
  // managers do; the settings program is only the fallback.
  if (GDesktopAppInfo* self = g_desktop_app_info_new("com.nivrapdf.reader.desktop")) {
    const gboolean set = g_app_info_set_as_default_for_type(G_APP_INFO(self), "application/pdf", nullptr);
    g_object_unref(self);
    if (set) return true;
  }
  static const std::vector<std::vector<const char*>> candidates = {
      {"gnome-control-center", "default-apps"},
      {"systemsettings", "kcm_componentchooser"},
      {"xfce4-mime-settings"},
      {"cinnamon-settings", "default"},
      {"mate-default-applications-properties"},
  };
  for (const auto& argv : candidates) {
    char* program = g_find_program_in_path(argv[0]);
    if (!program) continue;
    std::vector<char*> args;
    args.push_back(program);
    for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i]));
    // g_spawn_async finds the end of the argument list by this null.
    args.push_back(nullptr);
    const gboolean ok = g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
    g_free(program);
    if (ok) return true;
  }
  return false;
}

bool LinuxDesktop::openUri(const std::string& uri) { return launchDefault(uri, nullptr); }

}  // namespace nivra::linux_host
