/*
 * Declares the Linux implementation of the Desktop interface, whose one piece of state is the
 * window that the save dialog is attached to.
 */
#pragma once

#include <gtk/gtk.h>

#include "core/desktop.h"

namespace nivra::linux_host {

// Case-insensitive glob for an extension, since GTK patterns match case.
std::string caseInsensitivePattern(const std::string& extension);

class LinuxDesktop : public Desktop {
 public:
  // Until this is called the parent is null and the save dialog opens without one; the pointer is
  // kept without taking a reference.
  void setParentWindow(GtkWindow* window) { parent_ = window; }

  std::optional<std::string> chooseSavePath(const std::string& suggestedName,
                                            const std::optional<FileFilter>& filter) override;
  void openWithDefaultApp(const std::string& path) override;
  void revealInFileManager(const std::string& path) override;
  std::vector<Place> listPlaces() override;
  bool isDefaultPdfApp() override;
  bool openDefaultAppsSettings() override;
  bool openUri(const std::string& uri) override;

 private:
  GtkWindow* parent_ = nullptr;
};

}  // namespace nivra::linux_host
