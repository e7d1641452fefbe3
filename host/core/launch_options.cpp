#include "launch_options.h"

namespace nivra {

LaunchOptions readLaunchOptions(const std::vector<std::string>& argv) {
  LaunchOptions options;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--automation") options.automation = true;
  }
  return options;
}

}  // namespace nivra
