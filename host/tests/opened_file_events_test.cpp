#include "core/opened_file_events.h"

#include "test_support.h"

namespace nivra::test {
namespace {

// Paths handed over while no page listens must reach the page later, exactly once.
TEST(OpenedFileEvents, HandOffsWaitForAListenerAndArriveOnce) {
  TempDir dir;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) writeFile(dir.path() + "/" + name, "%PDF");
  OpenedFiles opened;
  std::vector<std::string> events;
  OpenedFileEvents fileEvents(opened, [&](const std::string& p) { events.push_back(p); });

  // Start-up: the page took the command-line list, a hand-off comes before it subscribed.
  EXPECT_TRUE(opened.takePending().empty());
  fileEvents.receiveHandOff(dir.path(), {"prog", "a.pdf"});
  EXPECT_TRUE(events.empty());

  fileEvents.setListening(true);
  EXPECT_EQ(events, std::vector<std::string>{dir.path() + "/a.pdf"});
  EXPECT_TRUE(opened.takePending().empty());

  fileEvents.receiveHandOff(dir.path(), {"prog", "b.pdf", "missing.pdf"});
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(events.back(), dir.path() + "/b.pdf");

  // A reload drops the listener; a path arriving meanwhile is kept for take_opened_files.
  fileEvents.setListening(false);
  fileEvents.receiveHandOff(dir.path(), {"prog", "c.pdf"});
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(opened.takePending(), std::vector<std::string>{dir.path() + "/c.pdf"});
  fileEvents.setListening(true);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_TRUE(opened.isAllowed(dir.path() + "/c.pdf"));
}

}  // namespace
}  // namespace nivra::test
