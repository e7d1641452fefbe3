/*
 * Exercises the command dispatcher with a fake desktop and an executor that runs tasks on the
 * spot. A request is first checked for a known command and an allowed window, then its handler
 * runs on a worker or in place, and the reply reaches the caller's callback. The early tests
 * follow that path, including thrown errors and answers that come late; the later ones go through
 * real commands and compare their replies with what the fake desktop recorded. Counters in the
 * fakes show whether refused requests caused work.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/update_config.h"
#include "test_support.h"

namespace nivra {
namespace {

using test::expectError;
using test::expectJson;
using test::Host;
using test::InlineExecutor;

// An unknown plain command gives 404, while a plugin command is refused with 403. Window names
// must match exactly, so `Main` and an empty name are refused even for commands that exist.
TEST(Dispatcher, RoutingAndAcl) {
  Host host;
  struct Case {
    std::string command, window;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"nope", "main", 404, "Command nope not found"},
      {"plugin:x|y", "main", 403, "Command plugin:x|y not allowed by ACL"},
      {"read_opened_file", "other", 403, "Command read_opened_file not allowed by ACL"},
      {"read_opened_file", "", 403, "Command read_opened_file not allowed by ACL"},
      {"take_opened_files", "Main", 403, "Command take_opened_files not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.window);
    // The body holds a well-formed `path`, so the refusals for read_opened_file cannot come from
    // its arguments.
    const Reply r = host.json(c.command, R"({"path":"/etc/passwd"})", c.window);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.text);
  }
  // Refused before any work was posted.
  EXPECT_EQ(host.executor.workerTasks, 0);
  EXPECT_EQ(host.executor.mainTasks, 0);
}

TEST(Dispatcher, WorkerCommandsAnswerOnMain) {
  Host host;
  // No print job was begun, so the command fails, and the failure takes the same way back as a
  // result: one worker task, then one main task that delivers it.
  expectError(host.json("print_end", R"({"jobId":1,"cancel":true})"), "lệnh in không tồn tại");
  EXPECT_EQ(host.executor.workerTasks, 1);
  EXPECT_EQ(host.executor.mainTasks, 1);
  EXPECT_TRUE(host.lastAnsweredFromMainTask);

  expectJson(host.json("take_opened_files", ""), "[]");
  // The counter runs on from the first request, so an unchanged 1 means that no worker was used.
  EXPECT_EQ(host.executor.workerTasks, 1);  // main commands run in place
  EXPECT_FALSE(host.lastAnsweredFromMainTask);
}

// Covers the three ways to register a handler. An ordinary exception passes its own text on,
// running out of memory gets a fixed text, and an argument fault gets the command and key in
// front.
TEST(Dispatcher, FailuresBecomeReplies) {
  InlineExecutor executor;
  Dispatcher d(executor);
  d.add("throws_runtime", Runs::Worker, [](const Call&) -> Reply { throw std::runtime_error("boom"); });
  d.add("throws_alloc", Runs::Main, [](const Call&) -> Reply { throw std::bad_alloc(); });
  // Throws before touching its responder, so the dispatcher itself has to give the answer.
  d.addAsync("async_refuses", [](const Call& c, Respond) { (void)c.args().string("path"); });
  // Without this the requests would be refused with 403 and the handlers would never run.
  for (const char* name : {"throws_runtime", "throws_alloc", "async_refuses"}) d.allow("main", name);

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"throws_runtime", "boom"},
      {"throws_alloc", "out of memory"},
      {"async_refuses", "invalid args `path` for command `async_refuses`: missing field `path`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Request r;
    r.command = c.first;
    r.window = "main";
    int calls = 0;
    d.dispatch(r, [&](Reply reply) {
      ++calls;
      expectError(reply, c.second);
    });
    // The executor runs tasks at once, so the count is final when dispatch returns. Both a lost
    // answer and a second one fail here.
    EXPECT_EQ(calls, 1);
  }
}

// An async handler answers after dispatch returned, e.g. when a dialog closed, and may
// still read its request then.
TEST(Dispatcher, AsyncCallOutlivesDispatch) {
  InlineExecutor executor;
  Dispatcher d(executor);
  std::function<void()> later;
  d.addAsync("dialog", [&](const Call& c, Respond respond) {
    // Holds the call by reference on purpose, so the request must stay alive after dispatch has
    // returned. The responder is copied because the handler's parameter ends with the handler.
    later = [&c, respond] {
      respond(Reply::json({c.body(), *c.headers().find("x-title"), c.args().string("title")}));
    };
  });
  d.allow("main", "dialog");
  const std::string title(200, 't');  // long enough to live on the heap
  Request r;
  r.command = "dialog";
  r.window = "main";
  r.body = Json{{"title", title}}.dump();
  r.headers.set("x-title", title);
  // Copied now because the request is moved into dispatch below, and the late answer is compared
  // with this text.
  const std::string body = r.body;
  int calls = 0;
  Reply answer;
  d.dispatch(std::move(r), [&](Reply reply) {
    ++calls;
    answer = std::move(reply);
  });
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(later);
  later();
  // Drops the stored responder before counting, so an extra answer sent on its destruction would
  // show up as a second call.
  later = nullptr;
  EXPECT_EQ(calls, 1);
  expectJson(answer, Json{body, title, title}.dump());
}

TEST(Dispatcher, DesktopCommands) {
  Host host;
  expectJson(host.json("open_default_apps_settings", ""), "null");
  host.desktop.settingsOk = false;
  expectError(host.json("open_default_apps_settings", ""), "Failed to open Settings");
  // Two calls, because the failing request must also have reached the desktop.
  EXPECT_EQ(host.desktop.settingsCalls, 2);

  host.desktop.isDefault = true;
  expectJson(host.json("is_default_pdf_app", ""), "true");
  host.desktop.places = {{"drive", "/media/u/USB", "Ổ USB", "removable"}};
  expectJson(host.json("list_places", ""),
             R"([{"driveType":"removable","kind":"drive","label":"\u1ed4 USB","path":"/media/u/USB"}])");
  expectJson(host.json("open_releases_page", ""), "null");
  // Comparing the whole list shows that exactly one address was opened, and that it came from the
  // update configuration.
  EXPECT_EQ(host.desktop.uris, std::vector<std::string>{buildUpdateConfig().releasesPage});
  host.desktop.uriOk = false;
  expectError(host.json("open_releases_page", ""), "Không mở được " + buildUpdateConfig().releasesPage);
  expectJson(host.json("list_printers", ""),
             R"([{"isDefault":false,"name":"Office"},{"isDefault":true,"name":"Home"}])");
  // The name depends on the machine running the test, so only the status and the JSON type are
  // checked.
  const Reply user = host.json("user_name", "");
  EXPECT_EQ(user.status, 200);
  EXPECT_TRUE(Json::parse(user.body).is_string());
}

TEST(Dispatcher, OpenExternal) {
  const std::string scheme = "chỉ mở được liên kết http, https, mailto";
  struct Case {
    std::string url;
    std::string passed;  // what the desktop receives; empty when refused
    std::string error;
  };
  // Schemes match in any case, and accepted web addresses go through unchanged. Mail parameters
  // are compared decoded and without case: `%61ttach` reads as `attach` and is dropped, as is
  // `attachment` without a value. The fragment stays, and the question mark goes when no parameter
  // is left. A leading space spoils the scheme, while a line break after a good scheme gives the
  // open error.
  const std::vector<Case> cases = {
      {"HTTPS://Example.com", "HTTPS://Example.com", ""},
      {"http://example.com/a?b=c#d", "http://example.com/a?b=c#d", ""},
      {"mailto:a@b.c", "mailto:a@b.c", ""},
      {"mailto:a@b.c?subject=a&attach=/etc/passwd&ATTACHMENT=x&body=b", "mailto:a@b.c?subject=a&body=b", ""},
      {"MAILTO:a@b.c?%61ttach=/etc/passwd&attachment&body=b#top", "MAILTO:a@b.c?body=b#top", ""},
      {"mailto:a@b.c?attach=/etc/passwd", "mailto:a@b.c", ""},
      {"file:///etc/passwd", "", scheme},
      {"javascript:x", "", scheme},
      {" https://example.com", "", scheme},
      {"", "", scheme},
      {"https://example.com/\nx", "", "Không mở được https://example.com/\nx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A new host for each case keeps the list of opened addresses from carrying over.
    Host host;
    const Reply r = host.json("open_external", Json{{"url", c.url}}.dump());
    if (c.error.empty()) {
      expectJson(r, "null");
      EXPECT_EQ(host.desktop.uris, std::vector<std::string>{c.passed});
    } else {
      expectError(r, c.error);
      EXPECT_TRUE(host.desktop.uris.empty());
    }
  }
  // The same error text as for the line break, but this time the address was acceptable and the
  // desktop refused it.
  Host failing;
  failing.desktop.uriOk = false;
  expectError(failing.json("open_external", R"({"url":"https://example.com/x"})"),
              "Không mở được https://example.com/x");
}

// The headers are checked first, then the body size against them, and last whether the job exists.
// The `matching` case passes the size check and so ends at the unknown job.
TEST(Dispatcher, PrintPageChecksInOrder) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers good = {{"x-job", "1"}, {"x-width", "2"}, {"x-height", "3"}, {"x-dest", "0,0,10,10"}};
  // Gives the good headers with one replaced; an empty value leaves that header out altogether.
  auto with = [&](const std::string& name, const std::string& value) {
    Headers h;
    for (const auto& kv : good) {
      if (kv.first != name) h.push_back(kv);
    }
    if (!value.empty()) h.emplace_back(name, value);
    return h;
  };
  // Two by three pixels of four bytes make 24, the size the good headers describe.
  const std::string pixels(2 * 3 * 4, '\x7f');
  struct Case {
    std::string name;
    Headers headers;
    std::string body;
    std::string text;
  };
  // Several cases would pass a bare product check. Width 0 gives 0, the size of its empty body,
  // and -2 × -3 × 4 is 24, the size of the real one, so the signs and zero need their own test.
  // Twice 2147483647 gives a product beyond signed 64 bits. 2147483648 already fails as a header,
  // being one above the i32 maximum.
  const std::vector<Case> cases = {
      {"no job", with("x-job", ""), pixels, "thiếu header x-job"},
      {"bad job", with("x-job", "-1"), pixels, "header x-job không hợp lệ"},
      {"no width", with("x-width", ""), pixels, "thiếu header x-width"},
      {"bad width", with("x-width", "2px"), pixels, "header x-width không hợp lệ"},
      {"bad height", with("x-height", "2147483648"), pixels, "header x-height không hợp lệ"},
      {"no dest", with("x-dest", ""), pixels, "thiếu header x-dest"},
      {"short dest", with("x-dest", "1,2,3"), pixels, "header x-dest cần 4 số x,y,w,h"},
      {"short body", good, pixels.substr(1), "kích thước ảnh không khớp nội dung"},
      {"long body", good, pixels + "1234", "kích thước ảnh không khớp nội dung"},
      {"zero width", with("x-width", "0"), "", "kích thước ảnh không khớp nội dung"},
      {"negative", with("x-width", "-2"), pixels, "kích thước ảnh không khớp nội dung"},
      {"negative height", with("x-height", "-3"), pixels, "kích thước ảnh không khớp nội dung"},
      {"both negative", {{"x-job", "1"}, {"x-width", "-2"}, {"x-height", "-3"}, {"x-dest", "0,0,1,1"}}, pixels,
       "kích thước ảnh không khớp nội dung"},
      {"huge", {{"x-job", "1"}, {"x-width", "2147483647"}, {"x-height", "2147483647"}, {"x-dest", "0,0,1,1"}},
       pixels, "kích thước ảnh không khớp nội dung"},
      {"huge wrapping to the body size",  // 65536^2*4 wraps a 32-bit product to 0
       {{"x-job", "1"}, {"x-width", "65536"}, {"x-height", "65536"}, {"x-dest", "0,0,1,1"}}, "",
       "kích thước ảnh không khớp nội dung"},
      {"matching", good, pixels, "lệnh in không tồn tại"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    expectError(host.raw("print_page", c.body, c.headers), c.text);
  }
  Host host;
  // A JSON body is refused for its kind, before the absent headers are mentioned.
  expectError(host.json("print_page", "{}"), "print_page cần ảnh trang dạng raw");
}

}  // namespace
}  // namespace nivra
