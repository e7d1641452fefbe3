// The printing commands over a fake printer: job ids and ends, page checks, bands, pixels, paper ids.

#include <cstring>

#include "core/paper_ids.h"
#include "core/print_page.h"
#include "core/printer_options.h"
#include "test_support.h"

namespace nivra {
namespace {

using test::expectError;
using test::expectJson;
using test::FakeJob;
using test::Host;

// paperId is left out, so a job begun with these settings has no paper set.
const char* kSettings = R"({"orientation":1,"copies":1,"collate":false,"duplex":1,"color":true})";

// Starts a job on "Home" and returns its id. EXPECT_EQ does not stop the function, so the body is
// parsed even after a bad status; the body is printed to show why.
std::uint32_t begin(Host& host) {
  const Reply r = host.json("print_begin", std::string(R"({"name":"Home","docName":"","settings":)") + kSettings + "}");
  EXPECT_EQ(r.status, 200) << r.body;
  return Json::parse(r.body).at("jobId").get<std::uint32_t>();
}

// Sends a body of 0xFF bytes, which read as RGBA is opaque white. The byte count is separate from
// w and h so that a test can send a length that does not match; a matching one is w * h * 4, so 2
// × 3 pixels need 24.
Reply page(Host& host, std::uint32_t job, int w, int h, const std::string& dest, std::size_t bytes) {
  return host.raw("print_page", std::string(bytes, '\xff'),
                  {{"x-job", std::to_string(job)}, {"x-width", std::to_string(w)}, {"x-height", std::to_string(h)},
                   {"x-dest", dest}});
}

TEST(Printing, JobsAreNumberedFromOneAndEndOnce) {
  Host host;
  const Reply first = host.json("print_begin", std::string(R"({"name":"Home","docName":"","settings":)") + kSettings + "}");
  expectJson(first, R"({"driverCopies":true,"jobId":1,"layout":{"dpiX":600,"dpiY":600,"offX":100,"offY":100,)"
                    R"("physH":7016,"physW":4961,"printH":6816,"printW":4761}})");
  EXPECT_EQ(host.printers.jobs[0]->docName, "Nivra PDF Reader");  // an empty name gets the product's
  EXPECT_FALSE(host.printers.jobs[0]->settings.paperId);           // absent paperId keeps the driver's paper
  // The first job is still open here: two jobs can be held at once, and each begin takes the next
  // number.
  EXPECT_EQ(begin(host), 2u);

  // The x-dest numbers may carry spaces and fractions. They are rounded to the nearest whole
  // number, so 10.6 becomes 11 and 20.4 becomes 20, as the recorded page shows below.
  expectJson(page(host, 1, 2, 3, " 10.6, 20.4 ,30, 40", 24), "null");
  expectJson(host.json("print_end", R"({"jobId":1,"cancel":false})"), "null");
  // The first end took the job out of the table, so a second end and a late page both get the
  // unknown-job text.
  expectError(host.json("print_end", R"({"jobId":1,"cancel":false})"), "lệnh in không tồn tại");
  expectError(page(host, 1, 2, 3, "0,0,1,1", 24), "lệnh in không tồn tại");
  expectJson(host.json("print_end", R"({"jobId":2,"cancel":true})"), "null");

  // The fake job is shared with the test, so it can still be read after the host has dropped the
  // document.
  const FakeJob& done = *host.printers.jobs[0];
  ASSERT_EQ(done.pages.size(), 1u);
  const auto& [w, h, dest] = done.pages[0];
  EXPECT_EQ(std::make_tuple(w, h, dest.x, dest.y, dest.w, dest.h), std::make_tuple(2, 3, 11, 20, 30, 40));
  EXPECT_TRUE(done.finished);
  EXPECT_FALSE(done.cancelled);
  EXPECT_TRUE(host.printers.jobs[1]->cancelled);
  // Finishing and cancelling both remove the job from the table.
  EXPECT_EQ(host.printing.jobs.size(), 0u);
}

TEST(Printing, FailedEndIsReportedAndTheJobIsGone) {
  Host host;
  // Set before begin(), because the fake document copies the flag when the job starts.
  host.printers.failEnd = true;
  const std::uint32_t id = begin(host);
  const std::string end = R"({"jobId":)" + std::to_string(id) + R"(,"cancel":false})";
  // The text thrown by finish() becomes the reply. The job is removed even though ending it
  // failed, so the second attempt finds no job instead of trying the printer again.
  expectError(host.json("print_end", end), "không kết thúc được lệnh in: broken pipe");
  expectError(host.json("print_end", end), "lệnh in không tồn tại");
}

TEST(Printing, MalformedPagesAnswerTheirTextsAndNeverReachThePrinter) {
  Host host;
  const std::uint32_t id = begin(host);
  struct Case {
    int w, h;
    std::string dest;
    std::size_t bytes;
    std::string text;
  };
  // The body sent for this size is 8001 * 8001 * 4 = 256,064,004 bytes, so its length agrees with
  // the width and height and the pixel cap is what refuses it.
  const std::uint64_t side = 8001;  // 8001² is above the pixel cap
  const std::vector<Case> cases = {
      {2, 3, "0,0,0,40", 24, "header x-dest không hợp lệ"},
      {2, 3, "0,0,30,0", 24, "header x-dest không hợp lệ"},
      {2, 3, "0,0,-30,40", 24, "header x-dest không hợp lệ"},
      {2, 3, "0,0,30,-0.4", 24, "header x-dest không hợp lệ"},  // rounds to 0
      {2, 3, "a,b,c,d", 24, "header x-dest không hợp lệ"},
      {2, 3, "1,2,3", 24, "header x-dest cần 4 số x,y,w,h"},
      {2, 3, "0,0,30,40", 23, "kích thước ảnh không khớp nội dung"},
      {2, 3, "0,0,30,40", 0, "kích thước ảnh không khớp nội dung"},
      {0, 3, "0,0,30,40", 0, "kích thước ảnh không khớp nội dung"},
      {int(side), int(side), "0,0,30,40", side * side * 4, "ảnh trang quá lớn"},
  };
  // All rows use the same job. A refused page leaves it open, which is why the valid page after
  // the loop is still accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest + " " + std::to_string(c.bytes));
    expectError(page(host, id, c.w, c.h, c.dest, c.bytes), c.text);
  }
  EXPECT_TRUE(host.printers.jobs[0]->pages.empty());
  // A 1 × 1 white pixel is a blank sheet, and is a page like any other.
  expectJson(page(host, id, 1, 1, "0,0,1,1", 4), "null");
  EXPECT_EQ(host.printers.jobs[0]->pages.size(), 1u);
}

// The markers of a JPEG around a stand-in scan: what the checks read, which never decode.
std::string jpeg(int w, int h, int frameMarker = 0xC0, int components = 3, int precision = 8) {
  // The start marker takes 2 bytes and the JFIF segment 18, so the frame marker begins at offset
  // 20. The tests that patch or insert bytes by offset depend on this length.
  std::vector<int> b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  // The segment length counts its own two bytes but not the marker: three components give 8 + 3 *
  // 3 = 17. Height comes before width, each as two bytes with the high one first, so a width of
  // 640 is written as 0x02, 0x80.
  b.insert(b.end(), {0xFF, frameMarker, 0, 8 + 3 * components, precision, h >> 8, h & 0xFF, w >> 8, w & 0xFF, components});
  for (int c = 1; c <= components; ++c) b.insert(b.end(), {c, 0x11, 0});
  // The scan header takes 8 bytes and names one component, whatever the frame says. In the data
  // after it, 0xFF 0x00 is a stuffed byte and not a marker; 0xFF 0xD9 ends the image.
  b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0, 0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD9});
  return std::string(b.begin(), b.end());
}

// Like page(), but with the caller's own body and an x-encoding header. page() sends no such
// header, and its images are taken as raw RGBA.
Reply jpegPage(Host& host, std::uint32_t job, int w, int h, const std::string& body, const std::string& encoding = "jpeg",
               const std::string& dest = "0,0,30,40") {
  return host.raw("print_page", body,
                  {{"x-job", std::to_string(job)}, {"x-width", std::to_string(w)}, {"x-height", std::to_string(h)},
                   {"x-dest", dest}, {"x-encoding", encoding}});
}

TEST(Printing, JpegPagesAreCheckedBeforeTheyReachThePrinter) {
  Host host;
  const std::uint32_t id = begin(host);
  const std::string good = jpeg(30, 20);
  std::string frameRunsOver = good;
  // Offsets 22 and 23 hold the frame length, 17 in this image. Changing the low byte to 0x40 makes
  // it 64, so the frame would run to offset 22 + 64 = 86 in a file of 56 bytes.
  frameRunsOver[23] = char(0x40);  // the frame's length points past the end
  std::string scanFirst = jpeg(30, 20);
  // Offset 20 lies between the JFIF segment and the frame. The inserted scan has length 2, which
  // is just the length field itself. The explicit count of 4 is needed because the literal
  // contains a zero byte, where a plain C string would end.
  scanFirst.insert(20, std::string("\xFF\xDA\x00\x02", 4));
  const std::int32_t side = 8001;  // 8001² is above the pixel cap
  struct Case {
    std::string what;
    int w, h;
    std::string body, encoding, dest, text;
  };
  const std::string bad = "ảnh JPEG không hợp lệ";
  // Apart from a few rows about headers and limits, each row breaks one thing in an otherwise good
  // image. "cut short" drops the last four bytes, which takes the end marker away and leaves a
  // lone 0xFF at the end. "frame of another size" swaps 30 × 20 for 20 × 30: both have 600 pixels,
  // so comparing pixel counts would not notice it. "raw pixels" has the right length for RGBA but
  // no start marker.
  const std::vector<Case> cases = {
      {"unknown encoding", 30, 20, good, "png", "0,0,30,40", "header x-encoding không hợp lệ"},
      {"empty encoding", 30, 20, good, "", "0,0,30,40", "header x-encoding không hợp lệ"},
      {"no width", 0, 20, good, "jpeg", "0,0,30,40", "kích thước ảnh không khớp nội dung"},
      {"above the pixel cap", side, side, jpeg(side, side), "jpeg", "0,0,30,40", "ảnh trang quá lớn"},
      {"larger than its pixels", 1, 1, jpeg(1, 1) + std::string(kJpegTableRoom, '\0'), "jpeg", "0,0,30,40",
       "ảnh JPEG quá lớn"},
      {"empty body", 30, 20, "", "jpeg", "0,0,30,40", bad},
      {"raw pixels", 30, 20, std::string(30 * 20 * 4, '\xff'), "jpeg", "0,0,30,40", bad},
      {"cut short", 30, 20, good.substr(0, good.size() - 4), "jpeg", "0,0,30,40", bad},
      {"no start marker", 30, 20, good.substr(2), "jpeg", "0,0,30,40", bad},
      {"lossless frame", 30, 20, jpeg(30, 20, 0xC3), "jpeg", "0,0,30,40", bad},
      {"arithmetic coding", 30, 20, jpeg(30, 20, 0xC9), "jpeg", "0,0,30,40", bad},
      {"12-bit samples", 30, 20, jpeg(30, 20, 0xC0, 3, 12), "jpeg", "0,0,30,40", bad},
      {"four components", 30, 20, jpeg(30, 20, 0xC0, 4), "jpeg", "0,0,30,40", bad},
      {"frame length past the end", 30, 20, frameRunsOver, "jpeg", "0,0,30,40", bad},
      {"scan before the frame", 30, 20, scanFirst, "jpeg", "0,0,30,40", bad},
      {"frame of another size", 20, 30, good, "jpeg", "0,0,30,40", "kích thước ảnh JPEG khác x-width, x-height"},
      {"empty destination", 30, 20, good, "jpeg", "0,0,0,40", "header x-dest không hợp lệ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectError(jpegPage(host, id, c.w, c.h, c.body, c.encoding, c.dest), c.text);
  }
  EXPECT_TRUE(host.printers.jobs[0]->pages.empty());

  // Baseline colour, progressive grey (header white space allowed), and raw pixels as before.
  expectJson(jpegPage(host, id, 30, 20, good), "null");
  expectJson(jpegPage(host, id, 640, 480, jpeg(640, 480, 0xC2, 1), " jpeg "), "null");
  expectJson(page(host, id, 1, 1, "0,0,1,1", 4), "null");
  // The fake records one encoding for each page in arrival order; the last page came without an
  // x-encoding header and is recorded as Rgba.
  EXPECT_EQ(host.printers.jobs[0]->encodings,
            (std::vector<PageEncoding>{PageEncoding::Jpeg, PageEncoding::Jpeg, PageEncoding::Rgba}));
}

TEST(Printing, AbandonedJobsAreCancelled) {
  Host host;
  begin(host);
  begin(host);
  expectJson(host.json("print_end", R"({"jobId":1,"cancel":false})"), "null");
  // Job 1 has already ended, so only job 2 is left to cancel. The count is 1, and the finished job
  // must not be marked as cancelled afterwards.
  EXPECT_EQ(host.printing.jobs.cancelAll(), 1u);
  EXPECT_TRUE(host.printers.jobs[1]->cancelled);
  EXPECT_FALSE(host.printers.jobs[0]->cancelled);
  // cancelAll() also empties the table, so the page side ending its job late gets an error and the
  // document is not cancelled twice.
  expectError(host.json("print_end", R"({"jobId":2,"cancel":true})"), "lệnh in không tồn tại");
  EXPECT_EQ(begin(host), 3u);  // ids are never reused
}

TEST(Printing, CapsAndLayoutAnswerTheirRecords) {
  Host host;
  expectJson(host.json("printer_caps", R"({"name":"Home"})"),
             R"({"color":true,"defaultOrientation":1,"defaultPaper":9,"duplex":true,)"
             R"("papers":[{"heightMm":297.0,"id":9,"name":"A4","widthMm":210.0}]})");
  // Without a default paper the key stays in the record with the value null instead of being left
  // out.
  host.printers.caps_.defaultPaper.reset();
  expectJson(host.json("printer_caps", R"({"name":"Home"})"),
             R"({"color":true,"defaultOrientation":1,"defaultPaper":null,"duplex":true,)"
             R"("papers":[{"heightMm":297.0,"id":9,"name":"A4","widthMm":210.0}]})");
  // The fake returns the settings it was given, so this reply shows them read from JSON and
  // written back: the absent paperId comes out as null.
  const Reply props = host.json("printer_properties", std::string(R"({"name":"Home","settings":)") + kSettings + "}");
  expectJson(props, R"({"collate":false,"color":true,"copies":1,"duplex":1,"orientation":1,"paperId":null})");
}

TEST(Printing, BandsMeetWithoutGaps) {
  struct Case {
    std::int32_t height;
    DestRect dest;
    std::size_t bands;
  };
  // 3000 rows split into five bands of 512, which cover 2560 rows, and a last one of 440. When
  // they are squeezed into 3 output rows, only three of the six bands have any height left.
  const std::vector<Case> cases = {
      {3000, {0, 0, 100, 3000}, 6},   // 512-row bands, the last one short
      {3000, {5, 17, 100, 1234}, 6},  // scaled down
      {3000, {0, 0, 100, 3}, 3},      // bands of zero height are skipped
      {100, {0, -50, 10, 400}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    const auto bands = planBands(c.height, c.dest);
    // An ASSERT, because front() and back() below need at least one band.
    ASSERT_EQ(bands.size(), c.bands);
    EXPECT_EQ(bands.front().y0, c.dest.y);
    EXPECT_EQ(bands.back().y1, c.dest.y + c.dest.h);
    EXPECT_EQ(bands.back().row + bands.back().rows, c.height);
    // Each band must start on the output row where the one before it ended, even where bands of no
    // height were dropped between them; otherwise a white line or an overlap would show on paper.
    for (std::size_t i = 1; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].y0, bands[i - 1].y1);
      EXPECT_LE(bands[i].rows, kBandRows);
    }
  }
}

TEST(Printing, PixelsAreBlendedOntoWhite) {
  // Four bytes a pixel: red, green, blue, alpha. At alpha 128, black lets 255 - 128 = 127 of the
  // white through, which is the 0x7F expected in each channel.
  const unsigned char rgba[] = {
      0,   0,   0,   0,    // transparent black prints as paper
      255, 0,   0,   255,  // opaque red stays
      0,   0,   0,   128,  // half black is mid grey
      10,  20,  30,  255,
  };
  std::uint32_t out[4];
  blendOntoWhite(rgba, out, 4);
  EXPECT_EQ(out[0], 0xFFFFFFu);
  EXPECT_EQ(out[1], 0xFF0000u);
  EXPECT_EQ(out[2], 0x7F7F7Fu);
  // Shows the byte order of the result: 10, 20, 30 becomes 0x0A141E, with red highest and the top
  // byte zero.
  EXPECT_EQ(out[3], 0x0A141Eu);
}

TEST(Printing, PaperIdsStayTheSameForTheSameMedia) {
  EXPECT_EQ(paperIdForMedia("iso_a4_210x297mm"), 9);
  EXPECT_EQ(paperIdForMedia("na_letter_8.5x11in"), 1);
  EXPECT_EQ(paperIdForMedia("iso_a3_297x420mm"), 8);
  // Pinned: a UI that stored this id in an earlier run must find the same paper again.
  EXPECT_EQ(paperIdForMedia("om_photo-4x6_101.6x152.4mm"), 59942);
  // Names without a fixed number get an id computed from the name. These two differ in one digit
  // and must not share an id, and checking the smaller one holds both to the range for such ids.
  const std::uint16_t a = paperIdForMedia("custom_100x100mm"), b = paperIdForMedia("custom_100x101mm");
  EXPECT_NE(a, b);
  EXPECT_GE(std::min(a, b), kFirstHashedPaperId);
}

TEST(Printing, PrinterOptionsScreenAnswersAreReadBack) {
  // The values sent are the fallback: whatever the answer leaves out, or says in a word that is
  // not known, keeps its value from here.
  PrintSettings sent;
  sent.paperId = 9;
  sent.copies = 2;
  sent.collate = true;
  struct Case {
    std::map<std::string, std::string> values;
    std::optional<std::uint16_t> paper;
    std::uint8_t orientation, duplex;
    std::uint16_t copies;
    bool collate, color;
  };
  // 20000 copies are cut to 9999, while "three" is not a number and leaves the 2 that was sent.
  // "reverse-landscape" counts as landscape, 2.
  const std::vector<Case> cases = {
      {{}, std::nullopt, 1, 1, 2, true, true},  // nothing said keeps what was sent
      {{{"orientation", "reverse-landscape"}, {"duplex", "horizontal"}, {"n-copies", "1"}, {"collate", "false"}, {"use-color", "false"}},
       1, 2, 2, 1, false, false},
      {{{"orientation", "portrait"}, {"duplex", "vertical"}, {"n-copies", "20000"}}, 8, 1, 3, 9999, true, true},
      {{{"duplex", "sideways"}, {"n-copies", "three"}, {"orientation", "?"}}, std::nullopt, 1, 1, 2, true, true},
  };
  for (const auto& c : cases) {
    const DialogAnswer a = readDialogAnswer(c.values, sent, c.paper);
    // A paper passed in with the answer wins; without one the id that was sent, 9, stays.
    EXPECT_EQ(a.settings.paperId, c.paper ? c.paper : sent.paperId);
    EXPECT_EQ(std::make_tuple(a.settings.orientation, a.settings.duplex, a.settings.copies, a.settings.collate, a.settings.color),
              std::make_tuple(c.orientation, c.duplex, c.copies, c.collate, c.color));
  }
  // Only keys starting with "cups-" are kept, with that prefix taken off. A bare "cups-" has no
  // name left and is dropped, and so is PageSize, as the paper is passed separately in the third
  // argument.
  const DialogAnswer kept = readDialogAnswer({{"cups-Resolution", "1200dpi"}, {"cups-", "x"}, {"printer", "P"}, {"cups-PageSize", "A3"}}, sent, {});
  EXPECT_EQ(kept.printerOptions, (std::map<std::string, std::string>{{"Resolution", "1200dpi"}}));
}

TEST(Printing, PrinterOptionsScreenStartsFromTheDialogsChoices) {
  struct Case {
    std::uint16_t copies;
    bool collate;
    std::uint8_t duplex, orientation;
    bool color;
    std::map<std::string, std::string> expected;
  };
  // The rows together cover each duplex number and both orientations with the word used for them.
  // The last one also starts from 0 copies, which is sent as 1.
  const std::vector<Case> cases = {
      {1, false, 1, 1, true,
       {{"n-copies", "1"}, {"collate", "false"}, {"duplex", "simplex"}, {"use-color", "true"}, {"orientation", "portrait"}}},
      {3, true, 2, 2, false,
       {{"n-copies", "3"}, {"collate", "true"}, {"duplex", "horizontal"}, {"use-color", "false"}, {"orientation", "landscape"}}},
      {0, false, 3, 1, false,
       {{"n-copies", "1"}, {"collate", "false"}, {"duplex", "vertical"}, {"use-color", "false"}, {"orientation", "portrait"}}},
  };
  const std::map<std::string, std::string> kept{{"Resolution", "600dpi"}, {"InputSlot", "Tray2"}};
  for (const auto& c : cases) {
    PrintSettings s;
    s.paperId = 9;
    s.copies = c.copies;
    s.collate = c.collate;
    s.duplex = c.duplex;
    s.orientation = c.orientation;
    s.color = c.color;
    // Not const, because operator[] below may insert: a missing key then reads as an empty string
    // and fails the comparison.
    auto presets = dialogPresets(s, kept);
    EXPECT_EQ(presets["cups-Resolution"], "600dpi");
    EXPECT_EQ(presets["cups-InputSlot"], "Tray2");
    for (const auto& [key, value] : c.expected) EXPECT_EQ(presets[key], value) << key;

    // Answered unchanged, the screen gives back the same choices, whatever was sent before them.
    PrintSettings other;
    // Every field set here differs from the case's own value, so a choice that was not read back
    // from the presets would show up as the wrong value.
    other.copies = 7;
    other.duplex = c.duplex == 1 ? 2 : 1;
    other.color = !c.color;
    other.collate = !c.collate;
    other.orientation = c.orientation == 1 ? 2 : 1;
    const DialogAnswer back = readDialogAnswer(presets, other, 9);
    // The count is compared with at least 1, since 0 copies went out as "1" and so comes back as
    // 1.
    EXPECT_EQ(std::make_tuple(back.settings.copies, back.settings.collate, back.settings.duplex, back.settings.orientation,
                              back.settings.color),
              std::make_tuple(std::max<std::uint16_t>(1, c.copies), c.collate, c.duplex, c.orientation, c.color));
    // The options gain the "cups-" prefix on the way out and lose it on the way back, so the map
    // must come out equal.
    EXPECT_EQ(back.printerOptions, kept);
  }
}

TEST(Printing, SystemDialogPresetsAreKeptForTheNextSystemDialogOnly) {
  Host host;
  EXPECT_FALSE(host.printing.systemDialog.take());
  const std::string settings = R"({"orientation":2,"copies":3,"collate":true,"duplex":3,"color":false})";
  EXPECT_EQ(host.json("system_print_presets", R"({"name":"Home","settings":)" + settings + "}").status, 200);
  // take() hands the presets over and clears them, so they serve one dialog; the same call further
  // down finds nothing.
  auto presets = host.printing.systemDialog.take();
  ASSERT_TRUE(presets);
  EXPECT_EQ(presets->printer, "Home");
  EXPECT_EQ(std::make_tuple(presets->settings.copies, presets->settings.collate, presets->settings.duplex, presets->settings.color),
            std::make_tuple(3, true, 3, false));
  EXPECT_FALSE(host.printing.systemDialog.take());
  // Malformed settings are refused and leave nothing behind.
  EXPECT_EQ(host.json("system_print_presets", R"({"name":"Home","settings":{"copies":-1}})").status, 400);
  EXPECT_FALSE(host.printing.systemDialog.take());
}

}  // namespace
}  // namespace nivra
