/*
 * Lists printers, reads their capabilities and sends print jobs through CUPS. A Dest bundles a
 * queue with its capabilities and connection; from it the helpers derive paper, resolution and
 * page layout, the same way for a layout query as for a real job. Starting a job creates it in
 * CUPS, opens its document and returns a CupsDocument, which turns page images into a PDF streamed
 * over that connection until it is finished or cancelled. Options picked in the GTK dialog are
 * cached by printer name and merged into later jobs.
 */
#include "printing_cups.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtk/gtkunixprint.h>
#include <cups/cups.h>
#include <cups/pwg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>

#include "core/errors.h"
#include "core/paper_ids.h"
#include "core/printer_options.h"
#include "core/print_page.h"

namespace nivra::linux_host {

namespace {

// "{message}: {CUPS's text} (cups error {code})", like the system errors of the other commands.
[[noreturn]] void fail(const std::string& message) {
  // Reads the last error CUPS recorded, so call this straight after the failing call: another CUPS
  // request in between would replace the text and the code.
  const char* text = cupsLastErrorString();
  throw CommandError(message + ": " + (text && *text ? text : "unknown error") + " (cups error " +
                     std::to_string(static_cast<int>(cupsLastError())) + ")");
}

// Statuses up to IPP_STATUS_OK_CONFLICTING count as success, so a job for which the printer
// ignored or replaced some attributes still goes ahead.
bool failed(ipp_status_t status) { return status > IPP_STATUS_OK_CONFLICTING; }

// Owns the three CUPS handles and releases whichever were obtained, so a throw halfway through
// openDest leaks nothing. CUPS_HTTP_DEFAULT is a null pointer, which is why the shared connection
// is never closed here and only one opened by openDest is. Copying is disabled because two owners
// would free the same handles.
struct Dest {
  cups_dest_t* dest = nullptr;
  cups_dinfo_t* info = nullptr;
  http_t* http = CUPS_HTTP_DEFAULT;
  Dest() = default;
  Dest(const Dest&) = delete;
  Dest& operator=(const Dest&) = delete;
  ~Dest() {
    if (info) cupsFreeDestInfo(info);
    if (http) httpClose(http);
    if (dest) cupsFreeDests(1, dest);
  }
};

// The destination and its capabilities; `own` gives it a connection of its own.
void openDest(Dest& d, const std::string& name, const char* openError, const char* infoError, bool own = false) {
  // The lookup uses the default connection even when the job will get one of its own; the
  // capabilities below are then read over the connection chosen for d.
  d.dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
  if (!d.dest) fail(openError);
  if (own) {
    // The scheduler that holds the queue, not the device behind it.
    d.http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!d.http) fail("không kết nối được máy in");
  }
  d.info = cupsCopyDestInfo(d.http, d.dest);
  if (!d.info) fail(infoError);
}

// A paper by its PWG name together with its CUPS size, whose sides and margins are in hundredths
// of a millimetre: A4 is 21000 by 29700.
struct Media {
  std::string pwg;
  cups_size_t size{};
};

// Keeps the printer's order and the first entry of each name, so the margins that count are those
// of the first variant listed. Entries without a positive width and length are dropped, as no page
// could be laid out on them.
std::vector<Media> mediaOf(Dest& d) {
  std::vector<Media> out;
  const int count = cupsGetDestMediaCount(d.http, d.dest, d.info, CUPS_MEDIA_FLAGS_DEFAULT);
  for (int i = 0; i < count; ++i) {
    cups_size_t size{};
    if (!cupsGetDestMediaByIndex(d.http, d.dest, d.info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) continue;
    if (size.width <= 0 || size.length <= 0) continue;
    // Borderless and tray variants repeat a name; the list offers each paper once.
    bool seen = false;
    for (const auto& m : out) seen = seen || m.pwg == size.media;
    if (!seen) out.push_back({size.media, size});
  }
  return out;
}

// Empty when the printer names no default paper; callers have to handle that.
std::optional<Media> defaultMedia(Dest& d) {
  cups_size_t size{};
  if (!cupsGetDestMediaDefault(d.http, d.dest, d.info, CUPS_MEDIA_FLAGS_DEFAULT, &size)) return std::nullopt;
  return Media{size.media, size};
}

// The paper the settings ask for, else the printer's default, else its first.
std::optional<Media> chosenMedia(Dest& d, const PrintSettings& s) {
  const auto all = mediaOf(d);
  if (s.paperId) {
    for (const auto& m : all) {
      if (paperIdForMedia(m.pwg) == *s.paperId) return m;
    }
  }
  if (auto m = defaultMedia(d)) return m;
  if (!all.empty()) return all.front();
  return std::nullopt;
}

// CUPS's own label when it has one, else the familiar name ("A4", "Letter"), else the PWG name.
std::string paperName(Dest& d, Media& m) {
  const char* label = cupsLocalizeDestMedia(d.http, d.dest, d.info, CUPS_MEDIA_FLAGS_DEFAULT, &m.size);
  // A label equal to the PWG name means that CUPS had nothing friendlier to offer, so the lookup
  // goes on to the PWG table.
  if (label && *label && m.pwg != label) return label;
  if (pwg_media_t* known = pwgMediaForPWG(m.pwg.c_str()); known && known->ppd) return known->ppd;
  return m.pwg;
}

// Some queues don't list colour among their supported modes, so the colour bit of the printer-type
// option serves as a second source. A missing option means no colour.
bool colorDevice(Dest& d) {
  if (cupsCheckDestSupported(d.http, d.dest, d.info, CUPS_PRINT_COLOR_MODE, CUPS_PRINT_COLOR_MODE_COLOR)) return true;
  const char* type = cupsGetOption("printer-type", d.dest->num_options, d.dest->options);
  return type && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_COLOR);
}

bool duplexDevice(Dest& d) {
  return cupsCheckDestSupported(d.http, d.dest, d.info, CUPS_SIDES, CUPS_SIDES_TWO_SIDED_PORTRAIT);
}

// Takes the first default resolution, or else the first supported one. Only the horizontal value
// is used, and layoutFor applies it to both axes. A value per centimetre is converted: 118 becomes
// 299.72 and rounds to 300. Anything outside 72 to 9600, or no value at all, gives 600.
int resolutionOf(Dest& d) {
  ipp_attribute_t* attr = cupsFindDestDefault(d.http, d.dest, d.info, "printer-resolution");
  if (!attr) attr = cupsFindDestSupported(d.http, d.dest, d.info, "printer-resolution");
  if (attr && ippGetCount(attr) > 0) {
    ipp_res_t units{};
    int y = 0;
    int x = ippGetResolution(attr, 0, &y, &units);
    if (units == IPP_RES_PER_CM) x = static_cast<int>(std::lround(x * 2.54));
    if (x >= 72 && x <= 9600) return x;
  }
  return 600;
}

// There are 2540 hundredths of a millimetre in an inch, so an A4 width of 21000 at 600 dpi is
// 4960.6 and rounds to 4961 pixels.
std::int32_t toPixels(int hundredthsMm, int dpi) {
  return static_cast<std::int32_t>(std::lround(hundredthsMm / 2540.0 * dpi));
}

// Turns a paper and its margins into device pixels: the physical sheet, the offset of the
// printable corner and the printable size. On A4 at 600 dpi with margins of 300 (71 pixels) on
// both sides, the printable width is 4961 - 71 - 71 = 4819.
PageLayout layoutFor(const std::optional<Media>& media, std::uint8_t orientation, int dpi) {
  // A4 without margins when the printer names no paper at all.
  cups_size_t s{};
  if (media) s = media->size;
  else s.width = 21000, s.length = 29700;
  int w = s.width, h = s.length, left = s.left, top = s.top, right = s.right, bottom = s.bottom;
  if (orientation == 2) {
    // Landscape turns the sheet a quarter counter-clockwise: its top edge becomes the left.
    std::swap(w, h);
    // The new margins go through temporaries because each old value is still needed after its
    // variable is overwritten. Margins left 300, top 500, right 400, bottom 600 become left 500,
    // top 400, right 600, bottom 300.
    const int l = top, t = right, r = bottom, b = left;
    left = l, top = t, right = r, bottom = b;
  }
  PageLayout l;
  l.dpiX = l.dpiY = dpi;
  l.physW = toPixels(w, dpi);
  l.physH = toPixels(h, dpi);
  l.offX = toPixels(left, dpi);
  l.offY = toPixels(top, dpi);
  // At least one pixel stays printable even if the reported margins cover the whole sheet, so
  // later code never sees a zero or negative size.
  l.printW = std::max(1, l.physW - l.offX - toPixels(right, dpi));
  l.printH = std::max(1, l.physH - l.offY - toPixels(bottom, dpi));
  return l;
}

// Owns a CUPS option array. cupsAddOption may move the array and returns the new count, so pointer
// and count must be updated together; adding a name that is already present replaces its value.
class Options {
 public:
  ~Options() { cupsFreeOptions(count_, options_); }
  void set(const std::string& name, const std::string& value) {
    count_ = cupsAddOption(name.c_str(), value.c_str(), count_, &options_);
  }
  int count() const { return count_; }
  cups_option_t* get() const { return options_; }

 private:
  int count_ = 0;
  cups_option_t* options_ = nullptr;
};

// One job on its own connection: cairo writes the PDF straight into the request body.
class CupsDocument : public PrintDocument {
 public:
  // The members are initialised in the order they are declared, so d_ already holds the
  // destination when name_ is read from it. Page sizes go to cairo in points: 4961 pixels at 600
  // dpi give about 595.3.
  CupsDocument(std::unique_ptr<Dest> dest, int jobId, const PageLayout& layout)
      : d_(std::move(dest)), jobId_(jobId), layout_(layout), name_(d_->dest->name) {
    surface_ = cairo_pdf_surface_create_for_stream(&CupsDocument::write, this, layout.physW * 72.0 / layout.dpiX,
                                                   layout.physH * 72.0 / layout.dpiY);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "Nivra PDF Reader");
  }
  // A surface that still exists means the document was never finished, so the job is withdrawn.
  // The connection in d_ is still alive here, as members are destroyed after this body.
  ~CupsDocument() override {
    if (surface_) cancel();
  }

  void addPage(const PageImage& image, const DestRect& dest) override {
    if (!surface_) throw CommandError("lệnh in không tồn tại");
    cairo_t* cr = cairo_create(surface_);
    // From here on, drawing is in device pixels: this scale maps them to the PDF's 72 points per
    // inch.
    cairo_scale(cr, 72.0 / layout_.dpiX, 72.0 / layout_.dpiY);
    // Device pixels from the printable area's corner; nothing lands in the unprintable margin.
    cairo_translate(cr, layout_.offX, layout_.offY);
    cairo_rectangle(cr, 0, 0, layout_.printW, layout_.printH);
    cairo_clip(cr);
    try {
      if (image.encoding == PageEncoding::Jpeg) {
        drawJpeg(cr, image, dest);
      } else {
        drawBands(cr, image, dest);
      }
    } catch (...) {
      // The drawing helpers throw without touching the context, which has to be released here
      // before the error travels on.
      cairo_destroy(cr);
      throw;
    }
    // Read before the page is shown, so that a drawing error gets its own message. A cairo context
    // keeps its first error, so one check covers all the drawing calls above.
    const cairo_status_t drawn = cairo_status(cr);
    cairo_show_page(cr);
    const cairo_status_t shown = cairo_status(cr);
    cairo_destroy(cr);
    if (drawn != CAIRO_STATUS_SUCCESS) throw CommandError("không vẽ được trang: " + std::string(cairo_status_to_string(drawn)));
    if (shown != CAIRO_STATUS_SUCCESS || writeFailed_) {
      if (writeFailed_) fail("không kết thúc được trang");
      throw CommandError("không kết thúc được trang: " + std::string(cairo_status_to_string(shown)));
    }
  }

  void finish() override {
    // Finishing makes cairo write out the rest of the PDF through write(), so the status is only
    // final afterwards, and it must be read before the surface is destroyed.
    cairo_surface_finish(surface_);
    const cairo_status_t status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    // With the surface gone, the destructor and cancel() have nothing left to do, so a finished
    // job is not withdrawn by accident.
    surface_ = nullptr;
    if (status != CAIRO_STATUS_SUCCESS || writeFailed_) {
      withdraw();
      if (writeFailed_) fail("không kết thúc được lệnh in");
      throw CommandError("không kết thúc được lệnh in: " + std::string(cairo_status_to_string(status)));
    }
    if (failed(cupsFinishDestDocument(d_->http, d_->dest, d_->info))) fail("không kết thúc được lệnh in");
  }

  void cancel() noexcept override {
    // Makes a repeated call, or one after finish(), do nothing.
    if (!surface_) return;
    // Whatever cairo still has to say goes nowhere; the job is withdrawn.
    discarding_ = true;
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    withdraw();
  }

 private:
  // Raw pixels, blended onto white band by band, so that no second copy of the page is held.
  static void drawBands(cairo_t* cr, const PageImage& image, const DestRect& dest) {
    const auto* rgba = reinterpret_cast<const unsigned char*>(image.bytes.data());
    for (const Band& band : planBands(image.height, dest)) {
      cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, band.rows);
      if (cairo_surface_status(part) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(part);
        throw CommandError("không vẽ được trang: " + std::string(cairo_status_to_string(CAIRO_STATUS_NO_MEMORY)));
      }
      cairo_surface_flush(part);
      unsigned char* data = cairo_image_surface_get_data(part);
      const int stride = cairo_image_surface_get_stride(part);
      for (int r = 0; r < band.rows; ++r) {
        // The source rows are packed at four bytes per pixel, while cairo may pad its rows, so the
        // target row is found by stride. Row r of the band is row band.row + r of the image.
        blendOntoWhite(rgba + (std::size_t(band.row) + r) * std::size_t(image.width) * 4,
                       reinterpret_cast<std::uint32_t*>(data + std::size_t(r) * stride), std::size_t(image.width));
      }
      // The pixels were written behind cairo's back; the flush before and this mark after keep
      // cairo from using stale contents.
      cairo_surface_mark_dirty(part);
      cairo_save(cr);
      cairo_translate(cr, dest.x, double(band.y0));
      // Stretches the band to the target rectangle: an image 2480 pixels wide on a target of 4960
      // is scaled by 2 across, while the height runs from y0 to y1. The surrounding save and
      // restore keep this out of the next band.
      cairo_scale(cr, double(dest.w) / image.width, double(band.y1 - band.y0) / band.rows);
      cairo_set_source_surface(cr, part, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(part);
    }
  }

  // The JPEG goes into the document as it came: cairo embeds the attached bytes of an image
  // surface of the same size instead of packing its (never drawn) pixels again.
  static void drawJpeg(cairo_t* cr, const PageImage& image, const DestRect& dest) {
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    // The bytes are copied because cairo keeps them attached to the surface and may read them
    // after this function has returned and the caller has dropped the image.
    auto* copy = static_cast<unsigned char*>(std::malloc(image.bytes.size()));
    cairo_status_t status = cairo_surface_status(picture);
    if (status == CAIRO_STATUS_SUCCESS && !copy) status = CAIRO_STATUS_NO_MEMORY;
    if (status == CAIRO_STATUS_SUCCESS) {
      std::memcpy(copy, image.bytes.data(), image.bytes.size());
      status = cairo_surface_set_mime_data(picture, CAIRO_MIME_TYPE_JPEG, copy, image.bytes.size(), std::free, copy);
      if (status == CAIRO_STATUS_SUCCESS) copy = nullptr;  // cairo frees it with the surface
    }
    // Frees the copy only if cairo did not take it over; after a successful hand-over the pointer
    // is null and this does nothing.
    std::free(copy);
    if (status != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(picture);
      throw CommandError("không vẽ được trang: " + std::string(cairo_status_to_string(status)));
    }
    cairo_save(cr);
    cairo_translate(cr, dest.x, dest.y);
    cairo_scale(cr, double(dest.w) / image.width, double(dest.h) / image.height);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(picture);
  }

  // Called by cairo with each piece of the PDF. It reports trouble as a status, since an exception
  // must not pass through C code. HTTP_STATUS_CONTINUE means that CUPS accepted the data. After
  // one failed write the flag stays set, and further pieces are refused without touching the
  // connection.
  static cairo_status_t write(void* self, const unsigned char* data, unsigned int length) {
    auto* doc = static_cast<CupsDocument*>(self);
    if (doc->discarding_) return CAIRO_STATUS_SUCCESS;
    if (doc->writeFailed_ ||
        cupsWriteRequestData(doc->d_->http, reinterpret_cast<const char*>(data), length) != HTTP_STATUS_CONTINUE) {
      doc->writeFailed_ = true;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  // Drops the half-sent document with its connection, then cancels the job on a fresh one,
  // so that it never holds the queue.
  void withdraw() noexcept {
    if (d_->http) {
      httpClose(d_->http);
      // Null keeps the Dest destructor from closing the same connection twice.
      d_->http = nullptr;
    }
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name_.c_str(), jobId_, 0);
  }

  std::unique_ptr<Dest> d_;
  int jobId_;
  PageLayout layout_;
  std::string name_;
  cairo_surface_t* surface_ = nullptr;
  bool writeFailed_ = false;
  bool discarding_ = false;
};

}  // namespace

std::vector<PrinterInfo> CupsPrinters::list() {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  // An empty result with a "not found" error simply means that there are no printers and gives an
  // empty list; other errors are raised.
  if (count == 0 && failed(cupsLastError()) && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    fail("không liệt kê được máy in");
  }
  std::vector<PrinterInfo> out;
  for (int i = 0; i < count; ++i) {
    if (dests[i].instance) continue;  // lpoptions instances are settings, not printers
    out.push_back({dests[i].name ? dests[i].name : "", dests[i].is_default != 0});
  }
  cupsFreeDests(count, dests);
  return out;
}

PrinterCaps CupsPrinters::caps(const std::string& name) {
  Dest d;
  openDest(d, name, "không đọc được khả năng của máy in", "không đọc được khả năng của máy in");
  PrinterCaps caps;
  for (auto& m : mediaOf(d)) {
    // Sizes are given in millimetres with one decimal: a width of 21590 is divided by 10, rounded
    // to 2159 and divided again to give 215.9.
    caps.papers.push_back({paperIdForMedia(m.pwg), paperName(d, m),
                           std::round(m.size.width / 10.0) / 10.0, std::round(m.size.length / 10.0) / 10.0});
  }
  if (auto m = defaultMedia(d)) caps.defaultPaper = paperIdForMedia(m->pwg);
  const char* orientation = cupsGetOption(CUPS_ORIENTATION, d.dest->num_options, d.dest->options);
  // Orientation is 2 for landscape and 1 for anything else, including a queue that sets no
  // orientation.
  caps.defaultOrientation = orientation && std::strcmp(orientation, CUPS_ORIENTATION_LANDSCAPE) == 0 ? 2 : 1;
  caps.duplex = duplexDevice(d);
  caps.color = colorDevice(d);
  return caps;
}

// Chooses paper and resolution just as begin() does, so pages prepared for this layout fit the
// job, provided the settings are the same and the printer's state hasn't changed.
PageLayout CupsPrinters::layout(const std::string& name, const PrintSettings& settings) {
  Dest d;
  openDest(d, name, "không mở được máy in", "không đọc được thông tin trang của máy in");
  return layoutFor(chosenMedia(d, settings), settings.orientation, resolutionOf(d));
}

// Linux has no driver properties dialog: GTK's print dialog for this printer stands in, with
// its page setup and the printer's own options (quality, tray, finishing) that CUPS offers.
PrintSettings CupsPrinters::properties(const std::string& name, const PrintSettings& settings) {
  // The calling thread blocks on the future below until the dialog closes, so this must run on a
  // worker and not on the thread of the main loop.
  Dest d;
  openDest(d, name, "không mở được máy in", "không đọc được cấu hình máy in");
  const auto media = mediaOf(d);
  std::optional<Media> chosen;
  if (settings.paperId) {
    for (const auto& m : media) {
      if (paperIdForMedia(m.pwg) == *settings.paperId) chosen = m;
    }
  }

  struct Job {
    std::string printer;
    PrintSettings sent;
    std::optional<std::string> pwg;
    std::map<std::string, std::string> cached;
    GtkWindow* parent;
    std::promise<std::optional<std::pair<std::map<std::string, std::string>, std::pair<double, double>>>> answer;
  };
  auto* job = new Job{name, settings, chosen ? std::optional(chosen->pwg) : std::nullopt, cache_.find(name), parent_, {}};
  // As the response handler deletes the job, this thread keeps only the future and doesn't touch
  // the job once it is handed over.
  auto future = job->answer.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        GtkPrintSettings* ps = gtk_print_settings_new();
        gtk_print_settings_set_printer(ps, job->printer.c_str());
        for (const auto& [key, value] : dialogPresets(job->sent, job->cached)) {
          gtk_print_settings_set(ps, key.c_str(), value.c_str());
        }
        GtkPageSetup* setup = gtk_page_setup_new();
        gtk_page_setup_set_orientation(setup, job->sent.orientation == 2 ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                                         : GTK_PAGE_ORIENTATION_PORTRAIT);
        if (job->pwg) {
          GtkPaperSize* paper = gtk_paper_size_new(job->pwg->c_str());
          gtk_page_setup_set_paper_size(setup, paper);
          gtk_paper_size_free(paper);
        }
        GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, job->parent);
        auto* unix = GTK_PRINT_UNIX_DIALOG(dialog);
        gtk_print_unix_dialog_set_settings(unix, ps);
        gtk_print_unix_dialog_set_page_setup(unix, setup);
        gtk_print_unix_dialog_set_embed_page_setup(unix, TRUE);
        // Declares that the app can produce copies and collation itself, so the dialog can offer
        // both even if the printer can't; begin() later decides who makes them.
        gtk_print_unix_dialog_set_manual_capabilities(
            unix, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE));
        g_object_unref(ps);
        g_object_unref(setup);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        g_signal_connect(dialog, "response", G_CALLBACK((+[](GtkDialog* d, gint response, gpointer data) {
                           auto* job = static_cast<Job*>(data);
                           auto* unix = GTK_PRINT_UNIX_DIALOG(d);
                           GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix);
                           // Settings for a different printer would be stored under the wrong
                           // name, so switching printers in the dialog counts as cancelling.
                           const bool same = printer && job->printer == gtk_printer_get_name(printer);
                           if (response == GTK_RESPONSE_OK && same) {
                             std::map<std::string, std::string> values;
                             GtkPrintSettings* chosen = gtk_print_unix_dialog_get_settings(unix);
                             gtk_print_settings_foreach(
                                 chosen,
                                 +[](const gchar* key, const gchar* value, gpointer out) {
                                   (*static_cast<std::map<std::string, std::string>*>(out))[key] = value ? value : "";
                                 },
                                 &values);
                             g_object_unref(chosen);
                             GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(unix);
                             // The page setup is embedded in the dialog, so its orientation
                             // replaces whatever the settings held; reverse landscape is folded
                             // into landscape.
                             values["orientation"] =
                                 gtk_page_setup_get_orientation(setup) == GTK_PAGE_ORIENTATION_LANDSCAPE ||
                                         gtk_page_setup_get_orientation(setup) == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE
                                     ? "landscape"
                                     : "portrait";
                             GtkPaperSize* paper = gtk_page_setup_get_paper_size(setup);
                             job->answer.set_value(std::pair(values, std::pair(gtk_paper_size_get_width(paper, GTK_UNIT_MM),
                                                                               gtk_paper_size_get_height(paper, GTK_UNIT_MM))));
                           } else {
                             job->answer.set_value(std::nullopt);
                           }
                           delete job;
                           gtk_widget_destroy(GTK_WIDGET(d));
                         })),
                         job);
        gtk_widget_show(dialog);
        return G_SOURCE_REMOVE;
      },
      job);
  auto answer = future.get();
  if (!answer) return settings;  // cancelled: what was sent stands

  // The dialog's paper is matched to the printer's media by size, the one thing both agree on.
  std::optional<std::uint16_t> paperId;
  const auto [wMm, hMm] = answer->second;
  for (const auto& m : media) {
    const double w = m.size.width / 100.0, h = m.size.length / 100.0;
    // Both sides must agree to within 1 mm, which absorbs rounding between the two sources: 215.9
    // by 279.4 matches a medium of 21590 by 27940. The first match wins, and without one paperId
    // stays empty.
    if (std::abs(w - wMm) < 1.0 && std::abs(h - hMm) < 1.0) {
      paperId = paperIdForMedia(m.pwg);
      break;
    }
  }
  const DialogAnswer read = readDialogAnswer(answer->first, settings, paperId);
  // Stored under the printer's name, where begin() and the next opening of this dialog pick the
  // options up again.
  cache_.store(name, read.printerOptions);
  return read.settings;
}

StartedDocument CupsPrinters::begin(const std::string& name, const std::string& docName, const PrintSettings& s) {
  auto d = std::make_unique<Dest>();
  // The document request stays open from here until finish() or cancel(), across many addPage
  // calls, so it needs a connection that no other CUPS request uses in the meantime.
  openDest(*d, name, "không mở được máy in", "không đọc được cấu hình máy in", true);
  const auto media = chosenMedia(*d, s);
  const PageLayout layout = layoutFor(media, s.orientation, resolutionOf(*d));

  Options options;
  // The cached dialog options go in first, so that the explicit settings below replace any of the
  // same name.
  for (const auto& [key, value] : cache_.find(name)) options.set(key, value);
  if (media) options.set(CUPS_MEDIA, media->pwg);
  // A duplex value of 2 flips along the long edge and 3 along the short edge; other values print
  // on one side.
  options.set(CUPS_SIDES, s.duplex == 2 ? CUPS_SIDES_TWO_SIDED_PORTRAIT
                          : s.duplex == 3 ? CUPS_SIDES_TWO_SIDED_LANDSCAPE
                                          : CUPS_SIDES_ONE_SIDED);
  options.set(CUPS_PRINT_COLOR_MODE, s.color ? CUPS_PRINT_COLOR_MODE_COLOR : CUPS_PRINT_COLOR_MODE_MONOCHROME);

  bool driverCopies = true;
  const int copies = std::clamp<int>(s.copies, 1, 9999);
  if (copies >= 2) {
    // Stays 1 when the printer reports no range of copies, which leaves copies to the caller.
    int most = 1;
    if (ipp_attribute_t* range = cupsFindDestSupported(d->http, d->dest, d->info, CUPS_COPIES)) {
      ippGetRange(range, 0, &most);
    }
    const char* handling = s.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies";
    const bool collates = cupsCheckDestSupported(d->http, d->dest, d->info, "multiple-document-handling", handling);
    // CUPS makes the copies only if the printer allows that many and can collate them when asked
    // to. Three collated copies on a printer that allows 99 but can't collate give false: the job
    // is sent with one copy and the caller learns of it from the result. Without collation the
    // same printer gets copies=3.
    driverCopies = most >= copies && (collates || !s.collate);
    if (driverCopies) {
      options.set(CUPS_COPIES, std::to_string(copies));
      if (collates) options.set("multiple-document-handling", handling);
    }
  }
  if (!driverCopies) options.set(CUPS_COPIES, "1");

  int jobId = 0;
  if (failed(cupsCreateDestJob(d->http, d->dest, d->info, &jobId, docName.c_str(), options.count(), options.get()))) {
    fail("không bắt đầu được lệnh in");
  }
  if (cupsStartDestDocument(d->http, d->dest, d->info, jobId, docName.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) !=
      HTTP_STATUS_CONTINUE) {
    // The reason is saved before the cancel request, which would overwrite the last error. The job
    // already exists by now and would otherwise stay in the queue without a document.
    const std::string why = cupsLastErrorString() ? cupsLastErrorString() : "";
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), jobId, 0);
    throw CommandError("không bắt đầu được lệnh in: " + why);
  }
  // The document takes over the connection and the job; dropping it unfinished withdraws the job.
  return {std::make_unique<CupsDocument>(std::move(d), jobId, layout), layout, driverCopies};
}

}  // namespace nivra::linux_host
