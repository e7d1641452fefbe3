/*
 * Decides which file names, links and command lines the shell functions accept, and looks up the
 * user's name. Name and link checks throw CommandError on refusal, while the lookups answer an
 * empty value when they find nothing.
 */
#include "shell_rules.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "errors.h"
#include "text.h"

namespace nivra {

void checkBareFileName(const std::string& name) {
  // Both separators are refused on every platform, and "." and ".." are ruled out because they
  // name directories.
  const auto sep = name.find_first_of("/\\");
  const bool bare = !name.empty() && sep == std::string::npos && name != "." && name != ".." &&
                    name.find('\0') == std::string::npos;
  if (!bare) throw CommandError("tên tệp không hợp lệ: " + quoteForMessage(name));
}

std::optional<FileFilter> saveFilterFor(const std::string& name) {
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension, so ".profile" has no filter, nor does "name.". For
  // "a.tar.gz" only "gz" counts.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  const std::string ext = name.substr(dot + 1);
  std::string label = ext;
  for (char& c : label) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return FileFilter{label, ext};
}

std::string checkExternalUrl(const std::string& url) {
  // The lowercase copy serves the scheme test only; the link itself keeps its case.
  const std::string lower = toLowerAscii(url);
  const bool web = startsWith(lower, "http://") || startsWith(lower, "https://");
  const bool mail = startsWith(lower, "mailto:");
  if (!web && !mail) throw CommandError("chỉ mở được liên kết http, https, mailto");
  // Control characters have no place in a link and confuse the programs that receive it.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) throw CommandError("Không mở được " + url);
  }
  if (!mail) return url;

  const auto q = url.find('?');
  if (q == std::string::npos) return url;
  std::string fragment;
  std::string query = url.substr(q + 1);
  // The fragment is set aside so that it does not stick to the last parameter, and is put back at
  // the end.
  if (auto hash = query.find('#'); hash != std::string::npos) {
    fragment = query.substr(hash);
    query.resize(hash);
  }
  std::vector<std::string> kept;
  std::size_t start = 0;
  // With `<=`, an empty query still makes one pass, whose empty parameter is dropped. After the
  // last parameter, start is size + 1 and the loop ends.
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string param = query.substr(start, amp - start);
    // Names are decoded and lowercased before comparing, so "%41ttach" counts as "attach". Kept
    // parameters go out as they were written: "?subject=Hi&Attach=x#f" becomes "?subject=Hi#f".
    const std::string key = toLowerAscii(percentDecode(param.substr(0, param.find('='))));
    if (!param.empty() && key != "attach" && key != "attachment") kept.push_back(param);
    start = amp + 1;
  }
  std::string out = url.substr(0, q);
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i == 0 ? "?" : "&") + kept[i];
  return out + fragment;
}

std::string currentUserName() {
  // The environment comes first, then the password database. Empty values and text that is not
  // UTF-8 are passed over.
  for (const char* var : {"USER", "LOGNAME"}) {
    if (const char* v = std::getenv(var); v && *v && !findUtf8Problem(v)) return v;
  }
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r can return 0 and still leave `found` null when there is no entry. The name lies in
  // `buf`, so it must be copied into the returned string before the buffer goes.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
      !findUtf8Problem(found->pw_name)) {
    return found->pw_name;
  }
  return "";
}

bool commandLineIsThisApp(const std::string& commandLine) {
  const std::string lower = toLowerUnicode(commandLine);
  return lower.find("nivra-pdf-reader") != std::string::npos || lower.find("nivra pdf reader") != std::string::npos;
}

}  // namespace nivra
