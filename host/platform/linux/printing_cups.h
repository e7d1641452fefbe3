#pragma once

// The printers of the CUPS server (CUPS_SERVER, else the system's), and jobs sent to them as
// a PDF stream that cairo writes page by page while the pages arrive.

#include <gtk/gtk.h>

#include "core/printing.h"

namespace nivra::linux_host {

class CupsPrinters : public Printers {
 public:
  // The printer options screen is modal to this window.
  void setParentWindow(GtkWindow* window) { parent_ = window; }

  std::vector<PrinterInfo> list() override;
  PrinterCaps caps(const std::string& name) override;
  PageLayout layout(const std::string& name, const PrintSettings& settings) override;
  PrintSettings properties(const std::string& name, const PrintSettings& settings) override;
  StartedDocument begin(const std::string& name, const std::string& docName, const PrintSettings& settings) override;

 private:
  GtkWindow* parent_ = nullptr;
  PrinterSettingsCache cache_;
};

}  // namespace nivra::linux_host
