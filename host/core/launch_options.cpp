/*
 * Finds the automation switch in an argument list and decides whether to draw on the CPU, working
 * only from the values passed in.
 */
#include "launch_options.h"

#include <cctype>

namespace nivra {

LaunchOptions readLaunchOptions(const std::vector<std::string>& argv) {
  LaunchOptions options;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--automation") options.automation = true;
  }
  return options;
}

bool drawOnCpu(bool gpuDeviceFound, const char* glAlwaysSoftware) {
  if (!gpuDeviceFound) return true;
  if (!glAlwaysSoftware) return false;
  // Mesa's reading of a yes/no variable: anything else leaves it off.
  std::string value = glAlwaysSoftware;
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (char& ch : value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return value == "1" || value == "true" || value == "yes" || value == "y";
}

}  // namespace nivra
