/*
 * Checks two start-up decisions that depend only on the values passed in, so no window or graphics
 * driver is needed: whether automation is on, and whether drawing falls back to the CPU.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/launch_options.h"

namespace nivra {
namespace {

using Strings = std::vector<std::string>;

TEST(LaunchOptions, AutomationOnlyFromItsOwnSwitch) {
  struct Case {
    Strings argv;
    bool automation;
  };
  // The switch must match a whole argument after the first, at any position. An empty list is
  // valid and means no automation.
  const std::vector<Case> cases = {
      {{"nivra-pdf-reader"}, false},
      {{"nivra-pdf-reader", "--automation"}, true},
      {{"nivra-pdf-reader", "a.pdf", "--automation", "b.pdf"}, true},
      {{"--automation"}, false},  // the program path is no switch
      {{"nivra-pdf-reader", "--automation=1"}, false},
      {{"nivra-pdf-reader", "-automation"}, false},
      {{"nivra-pdf-reader", "automation"}, false},
      {{"nivra-pdf-reader", "./--automation"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    EXPECT_EQ(readLaunchOptions(c.argv).automation, c.automation);
  }
}

TEST(LaunchOptions, DrawsOnCpuOnlyWithoutRealGl) {
  struct Case {
    bool gpu;
    const char* software;
    bool cpu;
  };
  // A missing GPU decides alone, even against "0". With a GPU, "1", "true" and "YES" force the
  // CPU; "on", an empty text and an unset variable (nullptr) do not.
  const std::vector<Case> cases = {
      {true, nullptr, false}, {false, nullptr, true}, {true, "1", true},  {true, "true", true},
      {true, "YES", true},    {true, "0", false},     {true, "false", false}, {true, "", false},
      {true, "on", false},    {false, "0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.gpu << " " << (c.software ? c.software : "(unset)"));
    EXPECT_EQ(drawOnCpu(c.gpu, c.software), c.cpu);
  }
}

}  // namespace
}  // namespace nivra
