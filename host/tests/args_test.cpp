/*
 * Checks how wrong command arguments are reported, from the single typed read up to the text a
 * page receives. The first test reads fields straight from an argument object, the second decodes
 * a nested settings object, and the third sends whole request bodies through the dispatcher. The
 * same reason wording travels up through these layers: the reader supplies the reason and the key,
 * and the dispatcher puts the command name in front. The cases sit in tables, so a new rule
 * usually means a new row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/errors.h"
#include "core/print_settings.h"
#include "test_support.h"

namespace nivra {
namespace {

using test::expectError;
using test::Host;

TEST(Args, StrictTypesNameTheKey) {
  // The numbers sit on the edges of the ranges: 4294967296 is 2^32, one above the u32 maximum,
  // 2147483648 is one above the i32 maximum, and -2147483648 is the lowest i32 and must still be
  // read.
  const Json o = Json::parse(R"({"s":"x","n":5,"f":1.5,"neg":-1,"big":4294967296,"t":true,"str":"true",
                                 "nul":null,"arr":[1],"obj":{},"imin":-2147483648,"imax":2147483648})");
  const Args a(o);
  struct Case {
    std::string key;
    // The read is kept as a function so that it throws inside the loop's try block and not while
    // the table is being built.
    std::function<void()> read;
    std::string reason;
  };
  // A value of the wrong JSON kind is an "invalid type", while an integer outside the range is an
  // "invalid value". So 1.5 read as u32 is a type fault, but -1 is a value fault.
  const std::vector<Case> cases = {
      {"path", [&] { a.string("path"); }, "missing field `path`"},
      {"n", [&] { a.string("n"); }, "invalid type: integer `5`, expected a string"},
      {"nul", [&] { a.string("nul"); }, "invalid type: null, expected a string"},
      {"str", [&] { a.boolean("str"); }, "invalid type: string \"true\", expected a boolean"},
      {"f", [&] { a.u32("f"); }, "invalid type: floating point `1.5`, expected u32"},
      {"neg", [&] { a.u32("neg"); }, "invalid value: integer `-1`, expected u32"},
      {"big", [&] { a.u32("big"); }, "invalid value: integer `4294967296`, expected u32"},
      {"s", [&] { a.u32("s"); }, "invalid type: string \"x\", expected u32"},
      {"imax", [&] { a.i32("imax"); }, "invalid value: integer `2147483648`, expected i32"},
      {"t", [&] { a.array("t"); }, "invalid type: boolean `true`, expected a sequence"},
      {"arr", [&] { a.object("arr"); }, "invalid type: sequence, expected a map"},
      {"obj", [&] { a.string("obj"); }, "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + ": " + c.reason);
    try {
      c.read();
      // Records the failure and goes on, so one wrongly accepted value does not hide the cases
      // after it.
      ADD_FAILURE() << "accepted";
    } catch (const ArgError& e) {
      // The key travels beside the message, not in it; for a wrong type the reason alone does not
      // say which argument was meant.
      EXPECT_EQ(e.key(), c.key);
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
  }
  EXPECT_EQ(a.string("s"), "x");
  EXPECT_EQ(a.u32("n"), 5u);
  EXPECT_EQ(a.i32("imin"), INT32_MIN);
  EXPECT_EQ(a.i32("neg"), -1);
  EXPECT_TRUE(a.boolean("t"));
  EXPECT_FALSE(a.has("nul"));  // null counts as absent for optional arguments
  EXPECT_FALSE(a.has("missing"));
  EXPECT_TRUE(a.has("obj"));
}

// A fault inside the settings is filed under the argument the caller passed, `settings`. The inner
// field appears in the reason only when it is missing.
TEST(Args, PrintSettingsFaultsNameTheOuterKey) {
  // Written without braces, so a case can put another member in front before closing the object.
  const std::string full = R"("orientation":2,"copies":3,"collate":true,"duplex":1,"color":false)";
  struct Case {
    std::string settings;
    std::string reason;  // empty: accepted
  };
  // A paper id may be absent or null, but the other fields are required. 65536 is one above the
  // u16 maximum and 256 one above the u8 maximum, so a narrowing cast would turn both into 0.
  const std::vector<Case> cases = {
      {"{" + full + "}", ""},
      {R"({"paperId":null,)" + full + "}", ""},
      {R"({"paperId":9,)" + full + "}", ""},
      {R"({"orientation":2,"copies":3,"collate":true,"duplex":1})", "missing field `color`"},
      {R"({"paperId":65536,)" + full + "}", "invalid value: integer `65536`, expected u16"},
      {R"({"orientation":256,"copies":3,"collate":true,"duplex":1,"color":false})",
       "invalid value: integer `256`, expected u8"},
      {R"({"orientation":2,"copies":3,"collate":1,"duplex":1,"color":false})",
       "invalid type: integer `1`, expected a boolean"},
      {"[]", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const Json o = Json::parse(R"({"settings":)" + c.settings + "}");
    try {
      const PrintSettings s = decodePrintSettings(Args(o), "settings");
      // Reached only when decoding succeeded, so a case that expected a refusal fails here.
      EXPECT_EQ(c.reason, "");
      EXPECT_EQ(s.copies, 3);
      EXPECT_FALSE(s.color);
      EXPECT_EQ(s.paperId.has_value(), o["settings"].contains("paperId") && !o["settings"]["paperId"].is_null());
    } catch (const ArgError& e) {
      EXPECT_EQ(e.key(), "settings");
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
  }
}

TEST(Args, DispatcherWordsArgumentFaults) {
  Host host;
  struct Case {
    std::string command, body, text;
  };
  // An empty body gives the same fault as `{}`. When the body as a whole is unusable the text
  // names no key: `[1,2]` parses but is no object, and the byte 0xFF can never occur in UTF-8, so
  // that body is not valid JSON.
  const std::vector<Case> cases = {
      {"read_opened_file", "{}", "invalid args `path` for command `read_opened_file`: missing field `path`"},
      {"read_opened_file", "", "invalid args `path` for command `read_opened_file`: missing field `path`"},
      {"read_opened_file", R"({"path":7})",
       "invalid args `path` for command `read_opened_file`: invalid type: integer `7`, expected a string"},
      {"open_saved_file", R"({"path":"/x","reveal":"yes"})",
       "invalid args `reveal` for command `open_saved_file`: invalid type: string \"yes\", expected a boolean"},
      {"print_end", R"({"jobId":1.5,"cancel":false})",
       "invalid args `jobId` for command `print_end`: invalid type: floating point `1.5`, expected u32"},
      {"print_end", R"({"jobId":-1,"cancel":false})",
       "invalid args `jobId` for command `print_end`: invalid value: integer `-1`, expected u32"},
      {"print_end", R"({"jobId":4294967296,"cancel":false})",
       "invalid args `jobId` for command `print_end`: invalid value: integer `4294967296`, expected u32"},
      {"printer_layout",
       R"({"name":"P","settings":{"paperId":null,"orientation":1,"copies":1,"collate":false,"duplex":1}})",
       "invalid args `settings` for command `printer_layout`: missing field `color`"},
      {"read_opened_file", "[1,2]", "invalid args for command `read_opened_file`: arguments must be a JSON object"},
      {"read_opened_file", "\"path\"", "invalid args for command `read_opened_file`: arguments must be a JSON object"},
      {"read_opened_file", "{\"path\":", "invalid args for command `read_opened_file`: arguments are not valid JSON"},
      {"read_opened_file", "{\"path\":\"\xFF\"}",
       "invalid args for command `read_opened_file`: arguments are not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body);
    expectError(host.json(c.command, c.body), c.text);
  }
}

}  // namespace
}  // namespace nivra
