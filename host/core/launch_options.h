#pragma once

#include <string>
#include <vector>

namespace nivra {

// What a command line asks of the app besides the files it names.
struct LaunchOptions {
  bool automation = false;  // a test driver may take control of the window
};

// Reads the switches after the program path; file names are collected elsewhere.
LaunchOptions readLaunchOptions(const std::vector<std::string>& argv);

}  // namespace nivra
