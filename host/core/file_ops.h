#pragma once

#include <string>
#include <string_view>

namespace nivra {

// "report.pdf" -> "report.pdf.nivra-tmp"; "notes" -> "notes.pdf.nivra-tmp"; ".profile" -> ".profile.pdf.nivra-tmp"
std::string temporaryPathFor(std::string_view target);

// Path texts are handed to C APIs, where a NUL would silently cut them short.
void refuseNul(std::string_view path);

// Whole file, or CommandError with the system's text.
std::string readWholeFile(const std::string& path);

// Writes beside the target, flushes to disk, then renames over it, so the target is
// replaced only by complete bytes. A symbolic link is written through, and an existing
// target keeps its permission bits.
void replaceFileContents(const std::string& target, std::string_view bytes);

}  // namespace nivra
