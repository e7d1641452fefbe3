#include "errors.h"

#include <cstring>

namespace nivra {

std::string osErrorText(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::string sysError(const std::string& message, int code) {
  return message + ": " + osErrorText(code);
}

}  // namespace nivra
