#pragma once

#include <optional>
#include <string>

#include "desktop.h"

namespace nivra {

// Throws "tên tệp không hợp lệ: \"…\"" unless `name` is a bare file name.
void checkBareFileName(const std::string& name);

// One filter for the name's extension: "Report.docx" -> {"DOCX", "docx"}.
std::optional<FileFilter> saveFilterFor(const std::string& name);

// Only web and mail links leave the app; mail links lose any attachment parameter,
// which some mail programs would turn into a local file attachment.
std::string checkExternalUrl(const std::string& url);

// The login name, "" when unknown.
std::string currentUserName();

// Whether the command line of the PDF handler names this program.
bool commandLineIsThisApp(const std::string& commandLine);

}  // namespace nivra
