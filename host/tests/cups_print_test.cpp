// Printing through a private CUPS server (scripts/print-server.sh): its queues write each job
// to a PDF file, which poppler's tools then read.

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/errors.h"
#include "core/paper_ids.h"
#include "printing_cups.h"

namespace nivra::linux_host {
namespace {

// Gives back what the shell command wrote to standard output, or an empty string when it could not
// be started. The exit status is not passed on, so callers judge by the text. Bytes are appended
// by count because the page images contain zeros.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// One server serves the whole suite, while `printers` is made anew for each test. The tests read a
// fixed file name per queue, so a test has to wait with settle() before it opens the output, or it
// may read an unfinished file or one from an earlier job.
class CupsPrinting : public ::testing::Test {
 protected:
  // The server scripts/test.sh started, else one of our own.
  static void SetUpTestSuite() {
    // A variable that is set but empty counts as not set.
    if (const char* shared = std::getenv("NIVRA_PRINT_SERVER"); shared && *shared) {
      dir_ = shared;
    } else {
      // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
      // pointer to a literal.
      char tmpl[] = "/tmp/nivra-cups-XXXXXX";
      dir_ = ::mkdtemp(tmpl);
      // Set before the server starts, so teardown stops it and removes the folder even when the
      // start reports a failure.
      own_ = true;
      ASSERT_EQ(std::system((script() + " start " + dir_ + " >/dev/null").c_str()), 0);
    }
    ::setenv("CUPS_SERVER", (dir_ + "/cups.sock").c_str(), 1);
    // Has to come after setenv, or the library would go on with the server it already had in mind.
    cupsSetServer(nullptr);  // re-read the environment
  }
  static void TearDownTestSuite() {
    // A shared server belongs to whoever started it and may still be in use, so it is left running
    // and its folder is kept.
    if (!own_) return;
    std::system((script() + " stop " + dir_).c_str());
    std::filesystem::remove_all(dir_);
  }
  static std::string script() { return std::string(NIVRA_SOURCE_DIR) + "/scripts/print-server.sh"; }

  // Waits for the newest job of the queue to reach a final state, and answers that state.
  static ipp_jstate_t settle(const char* queue) {
    // A steady clock keeps the limit at 60 seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      cups_job_t* jobs = nullptr;
      // Asks for the jobs of all users and in all states. By default finished jobs would drop out
      // of the list, and the state waited for could never be seen.
      const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
      int newest = -1;
      for (int i = 0; i < n; ++i) {
        // Job ids grow, so the highest one is the newest, whatever order the list comes in.
        if (newest < 0 || jobs[i].id > jobs[newest].id) newest = i;
      }
      // With no job listed yet the state counts as pending and the wait goes on. The value is
      // copied here because the next line frees the list.
      const ipp_jstate_t state = newest < 0 ? IPP_JSTATE_PENDING : jobs[newest].state;
      cupsFreeJobs(n, jobs);
      // The IPP states are ordered, with canceled, aborted and completed at the top, so one
      // comparison catches all three final states.
      if (state >= IPP_JSTATE_CANCELED) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // On a timeout this answers a state that no test expects, so the caller's comparison fails.
    return IPP_JSTATE_PROCESSING;
  }

  static std::string dir_;
  static bool own_;
  CupsPrinters printers;
};
std::string CupsPrinting::dir_;
bool CupsPrinting::own_ = false;

// Orientation 1 is upright and 2 is landscape, as the layout checks below show. The remaining
// settings keep their defaults.
PrintSettings a4(std::uint8_t orientation = 1) {
  PrintSettings s;
  s.paperId = paperIdForMedia("iso_a4_210x297mm");
  s.orientation = orientation;
  return s;
}

// RGBA: the left half opaque black, the right half fully transparent.
std::string halfBlack(int w, int h) {
  // Starting from zeros makes the transparent half black as well. If the alpha were ignored the
  // whole page would print black, and the test would notice.
  std::string px(std::size_t(w) * h * 4, '\0');
  for (int y = 0; y < h; ++y) {
    // The fourth byte of a pixel is its alpha: pixel 1 of row 0 has it at byte 7.
    for (int x = 0; x < w / 2; ++x) px[(std::size_t(y) * w + x) * 4 + 3] = '\xff';
  }
  return px;
}

TEST_F(CupsPrinting, ListsTheQueuesWithTheirPapersAndAbilities) {
  const auto list = printers.list();
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "nivra-color");
  EXPECT_TRUE(list[0].isDefault);
  EXPECT_FALSE(list[1].isDefault);

  const PrinterCaps color = printers.caps("nivra-color");
  EXPECT_TRUE(color.color);
  EXPECT_TRUE(color.duplex);
  EXPECT_EQ(color.defaultPaper, std::optional<std::uint16_t>(9));
  const auto a4paper = std::find_if(color.papers.begin(), color.papers.end(), [](auto& p) { return p.id == 9; });
  ASSERT_NE(a4paper, color.papers.end());
  EXPECT_EQ(a4paper->name, "A4");
  // 595 points are 595 / 72 × 25.4 = 209.9 mm and 842 points are 297.04 mm, hence the tolerance of
  // 0.2.
  EXPECT_NEAR(a4paper->widthMm, 210.0, 0.2);  // a PPD's A4 is 595 × 842 points
  EXPECT_NEAR(a4paper->heightMm, 297.0, 0.2);
  // The same media gives the same id every time it is read.
  EXPECT_EQ(printers.caps("nivra-color").papers.size(), color.papers.size());
  EXPECT_FALSE(printers.caps("nivra-mono").color);

  const PageLayout portrait = printers.layout("nivra-color", a4(1));
  const PageLayout landscape = printers.layout("nivra-color", a4(2));
  EXPECT_LT(portrait.physW, portrait.physH);
  EXPECT_EQ(landscape.physW, portrait.physH);
  // Points become device pixels through inches: at 300 dpi, 595 / 72 × 300 is 2479.2, and the
  // tolerance of 1 covers the rounding.
  EXPECT_NEAR(portrait.physW, 595 / 72.0 * portrait.dpiX, 1);
  EXPECT_GT(portrait.printW, 0);

  EXPECT_THROW(printers.caps("no-such-queue"), CommandError);
}

TEST_F(CupsPrinting, AJobLandsAsAPdfWithItsPagesPaperAndPixels) {
  auto started = printers.begin("nivra-color", "three pages", a4(2));
  const PageLayout l = started.layout;
  const std::string px = halfBlack(200, 100);
  for (int i = 0; i < 3; ++i) {
    started.document->addPage(PageImage{200, 100, px}, DestRect{0, 0, l.printW, l.printH});
  }
  started.document->finish();
  // The output file is read only after the job is complete; any other final state ends the test
  // here.
  ASSERT_EQ(settle("nivra-color"), IPP_JSTATE_COMPLETED);

  const std::string out = dir_ + "/out/color.pdf";
  const std::string info = run("pdfinfo " + out);
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  // The queue feeds A4 upright and turns landscape pages onto it.
  EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;

  // Half black, half paper: transparent pixels print white.
  const std::string pgm = run("pdftoppm -gray -r 10 -f 2 -l 2 " + out);
  std::istringstream in(pgm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Exactly one whitespace byte separates the PGM header from the samples. If it stayed, the data
  // would be one byte too long and every sample shifted.
  in.get();
  // The stream buffer iterator takes bytes as they are; formatted reading would drop samples whose
  // value happens to be a whitespace character.
  const std::string pixels((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(pixels.size(), std::size_t(w) * h);
  // Takes fractions of the page. A4 at 10 dpi is about 83 × 117 samples, so (0.5, 0.25) is column
  // 41 of row 29. Without the unsigned cast, bright samples could come out negative.
  auto at = [&](double fx, double fy) { return static_cast<unsigned char>(pixels[int(fy * h) * w + int(fx * w)]); };
  // Turning the landscape page onto upright paper makes its left and right halves the top and
  // bottom ones. Taking the minimum and maximum accepts a turn in either direction.
  const int top = at(0.5, 0.25), bottom = at(0.5, 0.75);
  EXPECT_LT(std::min(top, bottom), 40);
  EXPECT_GT(std::max(top, bottom), 215);
}

// A 32 × 16 grey JPEG: the left half black, the right half white.
const unsigned char kHalfBlackJpeg[] = {
  0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01,
  0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43,
  0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04,
  0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0a, 0x07,
  0x07, 0x06, 0x08, 0x0c, 0x0a, 0x0c, 0x0c, 0x0b, 0x0a, 0x0b, 0x0b, 0x0d,
  0x0e, 0x12, 0x10, 0x0d, 0x0e, 0x11, 0x0e, 0x0b, 0x0b, 0x10, 0x16, 0x10,
  0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0c, 0x0f, 0x17, 0x18, 0x16, 0x14,
  0x18, 0x12, 0x14, 0x15, 0x14, 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x10,
  0x00, 0x20, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x16, 0x00, 0x01,
  0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x0a, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00,
  0x3f, 0x00, 0xca, 0xa1, 0x55, 0x02, 0x55, 0xc5, 0x54, 0x0f, 0xff, 0xd9
};

// Grey samples of one page of a printed file, as pdftoppm draws it at 10 dpi.
struct Gray {
  int w = 0, h = 0;
  std::string pixels;
  // Both fractions must stay below 1, since 1.0 would point past the last column or row.
  int at(double fx, double fy) const { return static_cast<unsigned char>(pixels[int(fy * h) * w + int(fx * w)]); }
};
// Pages count from 1. The parsing follows the PGM layout: text header, one separating byte, then
// raw samples. Callers compare the sample count with the dimensions before they use at().
Gray grayPage(const std::string& pdf, int page) {
  std::istringstream in(run("pdftoppm -gray -r 10 -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + pdf));
  std::string magic;
  int max = 0;
  Gray g;
  in >> magic >> g.w >> g.h >> max;
  in.get();
  g.pixels.assign(std::istreambuf_iterator<char>(in), {});
  return g;
}

TEST_F(CupsPrinting, AJpegPageIsPrintedAsTheJpegItself) {
  auto started = printers.begin("nivra-color", "jpeg page", a4());
  const PageLayout l = started.layout;
  // The length is given because a JPEG contains zero bytes; from the pointer alone the string
  // would end after four bytes.
  const std::string jpeg(reinterpret_cast<const char*>(kHalfBlackJpeg), sizeof kHalfBlackJpeg);
  // The picture is twice as wide as high, so a height of half the width keeps its proportions.
  started.document->addPage(PageImage{32, 16, jpeg, PageEncoding::Jpeg}, DestRect{0, 0, l.printW, l.printW / 2});
  started.document->finish();
  ASSERT_EQ(settle("nivra-color"), IPP_JSTATE_COMPLETED);

  const std::string out = dir_ + "/out/color.pdf";
  // The image in the printed file is a JPEG of the size sent, not pixels packed again.
  const std::string images = run("pdfimages -list " + out);
  // The columns are width, height, colour, components, bits and encoding. Decoded and repacked
  // pixels would not be listed as `jpeg`.
  EXPECT_NE(images.find("32    16  gray    1   8  jpeg"), std::string::npos) << images;
  const Gray g = grayPage(out, 1);
  ASSERT_EQ(g.pixels.size(), std::size_t(g.w) * g.h);
  // A quarter and three quarters across the picture, halfway down it.
  const double y = (l.offY + l.printW / 4.0) / l.physH;
  // The destination counts from the corner of the printable area, but the rendering shows the
  // whole sheet, so the offsets are added before dividing by the physical size. The picture is
  // printW / 2 high, which puts its middle printW / 4 below its top.
  EXPECT_LT(g.at((l.offX + l.printW * 0.25) / l.physW, y), 40);
  EXPECT_GT(g.at((l.offX + l.printW * 0.75) / l.physW, y), 215);
}

TEST_F(CupsPrinting, ACancelledJobIsWithdrawnAndTheNextOnePrints) {
  auto first = printers.begin("nivra-mono", "cancelled", a4());
  const std::string px = halfBlack(20, 20);
  first.document->addPage(PageImage{20, 20, px}, DestRect{0, 0, 100, 100});
  first.document->cancel();
  // settle() looks at the newest job of the queue, so each outcome is checked before the next job
  // begins.
  EXPECT_EQ(settle("nivra-mono"), IPP_JSTATE_CANCELED);

  // A document dropped without an end is withdrawn as well.
  printers.begin("nivra-mono", "abandoned", a4()).document.reset();
  EXPECT_EQ(settle("nivra-mono"), IPP_JSTATE_CANCELED);

  auto next = printers.begin("nivra-mono", "next", a4());
  next.document->addPage(PageImage{20, 20, px}, DestRect{0, 0, 100, 100});
  next.document->finish();
  // Shows that two withdrawn jobs leave the queue able to print, and makes sure the file is
  // complete before pdfinfo reads it.
  EXPECT_EQ(settle("nivra-mono"), IPP_JSTATE_COMPLETED);
  EXPECT_NE(run("pdfinfo " + dir_ + "/out/mono.pdf").find("Pages:           1"), std::string::npos);
}

}  // namespace
}  // namespace nivra::linux_host
