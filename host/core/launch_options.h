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

// Whether the web view should draw on the CPU: with no GPU device, or with GL forced to software
// (the LIBGL_ALWAYS_SOFTWARE value, null when unset), GL is emulated on the CPU, which is slower and
// heavier than drawing there directly.
bool drawOnCpu(bool gpuDeviceFound, const char* glAlwaysSoftware);

}  // namespace nivra
