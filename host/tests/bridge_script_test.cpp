#include <gtest/gtest.h>

#include <string>

#include "core/bridge_script.h"

namespace nivra {
namespace {

// The page's test hooks hang on this flag: a normal run pins it to false so no page script can set it.
TEST(BridgeScript, PinsTheAutomationFlagToTheLaunch) {
  const auto flag = [](bool value) {
    return std::string("Object.defineProperty(window, \"__nivraAutomation\", { value: ") + (value ? "true" : "false") + " })";
  };
  for (const bool automation : {false, true}) {
    SCOPED_TRACE(automation);
    const std::string script = bridgeScript("1.2.3", automation);
    EXPECT_NE(script.find(flag(automation)), std::string::npos);
    EXPECT_EQ(script.find(flag(!automation)), std::string::npos);
    // Defined ahead of the host object, so it is there before anything that could read it.
    EXPECT_LT(script.find(flag(automation)), script.find("__NIVRA_HOST__\", {"));
    EXPECT_NE(script.find("version: \"1.2.3\""), std::string::npos);
  }
}

}  // namespace
}  // namespace nivra
