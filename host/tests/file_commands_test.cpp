/*
 * Checks how files are replaced, paths split and folders listed, first by direct calls on real
 * temporary folders and then through the command host that the UI calls. The direct tests turn a
 * thrown CommandError into its text and compare that. The FileCommands fixture sends the path or
 * name percent-encoded in a header and the file's bytes as the raw body. Its Host holds the
 * allowed paths and a fake desktop that records dialogs, so order matters: a write is refused
 * until the same path string has been read, handed over or chosen in a save. Folder names are
 * compared after many calls so that a stray temporary file shows up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/dir_listing.h"
#include "core/errors.h"
#include "core/file_ops.h"
#include "test_support.h"

namespace nivra {
namespace {

using namespace std::string_literals;
using test::expectError;
using test::expectJson;
using test::folderNames;
using test::Host;
using test::percentEncode;
using test::readFile;
using test::TempDir;
using test::writeFile;
using Names = std::vector<std::string>;

// Gives "" when f returns normally, so a comparison with an expected text also fails if the call
// succeeds by mistake. Exceptions of other types are not caught and fail the test by themselves.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

// Follows symlinks, because stat is used and not lstat. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits: 0100600 becomes 0600. If stat fails, the expectation
// is recorded and the zeroed struct gives 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Whatever the last extension is, it is dropped and ".pdf.nivra-tmp" appended, so "a.b.c" becomes
// "a.b.pdf.nivra-tmp". A dot that starts the name, or one in a folder's name, does not begin an
// extension. The folder part stays, which puts the temporary file beside its target.
TEST(TemporaryPathFor, ReplacesTheLastExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf.nivra-tmp"},
      {"Scan.PDF", "Scan.pdf.nivra-tmp"},
      {"notes", "notes.pdf.nivra-tmp"},
      {".profile", ".profile.pdf.nivra-tmp"},
      {"/dir.with.dots/file", "/dir.with.dots/file.pdf.nivra-tmp"},
      {"a.b.c", "a.b.pdf.nivra-tmp"},
      {"/home/u/Báo cáo.pdf", "/home/u/Báo cáo.pdf.nivra-tmp"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(temporaryPathFor(in), out);
  }
}

TEST(ReplaceFileContents, ReplacesAndKeepsPermissions) {
  TempDir dir;
  const std::string target = dir / "doc.pdf";
  // The target does not exist yet, so this call has to create it.
  replaceFileContents(target, "first");
  EXPECT_EQ(readFile(target), "first");

  // Without this mode a replacement that lost the target's permissions could go unnoticed, as the
  // file would just carry the default ones before and after.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  // The s suffix keeps the NUL inside the literal, giving 200000 + 5 = 200005 bytes. A writer that
  // stopped after one partial write or treated the data as a C string would come up short.
  replaceFileContents(target, std::string(200000, 'x') + "\0tail"s);
  EXPECT_EQ(readFile(target), std::string(200000, 'x') + "\0tail"s);
  EXPECT_EQ(modeOf(target), 0600u);
  // Empty contents are valid input and leave a file of length zero.
  replaceFileContents(target, "");
  EXPECT_EQ(readFile(target), "");
  EXPECT_EQ(folderNames(dir.path()), Names{"doc.pdf"});
}

// The chain is link2.pdf to link.pdf to real/doc.pdf. The replacement has to resolve it fully
// first, since renaming a new file over link2.pdf would destroy the link and leave the real
// document old.
TEST(ReplaceFileContents, WritesThroughSymlinks) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  writeFile(dir / "real/doc.pdf", "old");
  ASSERT_EQ(::chmod((dir / "real/doc.pdf").c_str(), 0640), 0);
  // The link text is resolved from the folder that holds the link, not from the working directory
  // of the process, so a resolver that reads the link itself must join the two.
  ASSERT_EQ(::symlink("real/doc.pdf", (dir / "link.pdf").c_str()), 0);  // relative link
  ASSERT_EQ(::symlink("link.pdf", (dir / "link2.pdf").c_str()), 0);     // link to a link

  replaceFileContents(dir / "link2.pdf", "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.pdf"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link2.pdf"));
  EXPECT_EQ(readFile(dir / "real/doc.pdf"), "new");
  EXPECT_EQ(modeOf(dir / "real/doc.pdf"), 0640u);
  // Neither the folder of the links nor that of the real file may keep a temporary file.
  EXPECT_EQ(folderNames(dir.path()), (Names{"link.pdf", "link2.pdf", "real"}));
  EXPECT_EQ(folderNames(dir / "real"), Names{"doc.pdf"});
}

TEST(ReplaceFileContents, FailuresLeaveNoTemporaryFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  // The folder itself is the target here. The call must fail and leave nothing beside it, which
  // the next check confirms.
  EXPECT_EQ(errorOf([&] { replaceFileContents(dir / "folder", "x"); }), "Is a directory (os error 21)");
  EXPECT_EQ(folderNames(dir.path()), Names{"folder"});

  EXPECT_EQ(errorOf([&] { replaceFileContents(dir / "missing/x.pdf", "x"); }),
            "No such file or directory (os error 2)");
  // Passed to a system call as a C string, this path would end at the NUL and name the file "a",
  // so it has to be refused before any file is touched. The last check would reveal such an "a".
  EXPECT_EQ(errorOf([&] { replaceFileContents(dir / "a\0b.pdf"s, "x"); }),
            "file name contained an unexpected NUL byte");
  EXPECT_EQ(folderNames(dir.path()), Names{"folder"});
}

TEST(ReplaceFileContents, ReadOnlyFolderLeavesTargetUntouched) {
  // Permission bits do not stop root, so the expected error would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  std::filesystem::create_directory(dir / "locked");
  writeFile(dir / "locked/doc.pdf", "keep");
  // 0555 still allows entering and listing the folder but not adding or renaming entries. The
  // document itself stays writable, so the error expected below comes from the folder and not from
  // the file.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  EXPECT_EQ(errorOf([&] { replaceFileContents(dir / "locked/doc.pdf", "new"); }), "Permission denied (os error 13)");
  // Write permission is restored before the checks, because without it a normal user cannot delete
  // what the folder holds during cleanup.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0755), 0);
  EXPECT_EQ(readFile(dir / "locked/doc.pdf"), "keep");
  EXPECT_EQ(folderNames(dir / "locked"), Names{"doc.pdf"});
}

// The path is split into components, so trailing and doubled slashes do not count: "/a/b/" and
// "/a//b" both give "/a". The root, the empty string and a single relative name have no parent,
// which is nullopt and not "".
TEST(ParentOf, Components) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/", std::nullopt},      {"//", std::nullopt},   {"/home", "/"},   {"/a/b/", "/a"},
      {"/a//b", "/a"},          {"name", std::nullopt}, {"", std::nullopt}, {"a/b", "a"},
      {"/home/u/Tài liệu", "/home/u"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(parentOf(in), out);
  }
}

// Fills the folder with seven entries of which four should be listed: the two visible folders and
// the two visible PDFs. The text file and the names starting with a dot must be left out. The PDFs
// differ in length, 5 and 1 bytes, so swapped sizes would be noticed.
class ListDirectory : public testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "b.PDF", "12345");
    writeFile(dir / "a.pdf", "1");
    writeFile(dir / "x.txt", "x");
    writeFile(dir / ".h.pdf", "h");
    std::filesystem::create_directory(dir / "Zeta");
    std::filesystem::create_directory(dir / "alpha");
    std::filesystem::create_directory(dir / ".hidden");
  }
  // Keeps the order of the listing, so comparing the result checks the sorting as well as the
  // selection.
  static Names names(const DirListing& l) {
    Names out;
    for (const auto& e : l.entries) out.push_back(e.name);
    return out;
  }
  TempDir dir;
};

TEST_F(ListDirectory, FoldersFirstThenPdfsByLowerCaseName) {
  // Milliseconds since the epoch, the unit in which modified is compared below. The window of
  // 600000 is ten minutes either way, which tolerates coarse file times but not a value in
  // seconds.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const DirListing l = listDirectory(dir.path());
  EXPECT_EQ(l.path, dir.path());
  EXPECT_EQ(l.parent, parentOf(dir.path()));
  // By bytes "Zeta" would precede "alpha", as 'Z' is below 'a'; lower-cased names reverse that.
  // The check is an ASSERT because the code below indexes entries by position.
  ASSERT_EQ(names(l), (Names{"alpha", "Zeta", "a.pdf", "b.PDF"}));
  const std::vector<bool> isDir = {true, true, false, false};
  for (std::size_t i = 0; i < l.entries.size(); ++i) {
    const DirEntry& e = l.entries[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.isDir, isDir[i]);
    EXPECT_EQ(e.path, dir.path() + "/" + e.name);
    EXPECT_GT(e.modified, now - 600000);
    EXPECT_LT(e.modified, now + 600000);
  }
  EXPECT_EQ(l.entries[2].size, 1u);
  EXPECT_EQ(l.entries[3].size, 5u);

  // A trailing slash is not doubled.
  const DirListing slash = listDirectory(dir.path() + "/");
  ASSERT_EQ(names(slash), names(l));
  EXPECT_EQ(slash.entries[0].path, dir / "alpha");

  const Json j = toJson(l);
  EXPECT_EQ(j["entries"][3], (Json{{"name", "b.PDF"}, {"path", dir / "b.PDF"}, {"isDir", false}, {"size", 5},
                                   {"modified", l.entries[3].modified}}));
  // The root has no parent, and the JSON must carry the key as null.
  EXPECT_EQ(toJson(listDirectory("/"))["parent"], Json(nullptr));
}

TEST_F(ListDirectory, SymlinksCountAsFiles) {
  // This link leads to a folder, but counts as a file and lacks a PDF extension, so it must be
  // missing from the list. The next one has the extension and is listed, yet still not as a
  // folder.
  ASSERT_EQ(::symlink((dir / "alpha").c_str(), (dir / "folderlink").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "alpha").c_str(), (dir / "folderlink.pdf").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "b.PDF").c_str(), (dir / "filelink.pdf").c_str()), 0);
  const DirListing l = listDirectory(dir.path());
  ASSERT_EQ(names(l), (Names{"alpha", "Zeta", "a.pdf", "b.PDF", "filelink.pdf", "folderlink.pdf"}));
  EXPECT_FALSE(l.entries[5].isDir);
  EXPECT_EQ(l.entries[4].size, 5u);  // the size of what the link names
}

TEST_F(ListDirectory, UnicodeNamesSortByLowerCase) {
  // Sorting compares lower-cased names by code point, not by a language's alphabet. Thus "Ärger"
  // is placed as "ärger", between "äpfel" and "ätsch", and all three follow "zebra" because ä
  // (U+00E4) is above z. đ (U+0111) comes later still.
  for (const char* n : {"Ärger.pdf", "äpfel.pdf", "ätsch.pdf", "Đức.pdf", "đa.pdf", "zebra.pdf", "Apfel.pdf"}) {
    writeFile(dir / n, "");
  }
  // The two PDFs of the fixture are removed so that the expected list holds just its folders and
  // the names written above.
  std::filesystem::remove(dir / "a.pdf");
  std::filesystem::remove(dir / "b.PDF");
  EXPECT_EQ(names(listDirectory(dir.path())),
            (Names{"alpha", "Zeta", "Apfel.pdf", "zebra.pdf", "äpfel.pdf", "Ärger.pdf", "ätsch.pdf", "đa.pdf",
                   "Đức.pdf"}));
}

TEST(ListDirectoryErrors, SystemTexts) {
  TempDir dir;
  writeFile(dir / "file.pdf", "");
  EXPECT_EQ(errorOf([&] { listDirectory(dir / "missing"); }), "No such file or directory (os error 2)");
  EXPECT_EQ(errorOf([&] { listDirectory(dir / "file.pdf"); }), "Not a directory (os error 20)");
  // Cut at the NUL, this path would name the existing folder and the listing would succeed, so the
  // error proves that the whole string is checked.
  EXPECT_EQ(errorOf([&] { listDirectory(dir.path() + "\0"s); }), "file name contained an unexpected NUL byte");
}

// The file commands as the UI calls them.
class FileCommands : public testing::Test {
 protected:
  // The path is encoded because header text is limited to ASCII, while these paths contain
  // Vietnamese letters.
  Reply write(const std::string& path, const std::string& bytes) {
    return host.raw("write_opened_file", bytes, {{"x-file-path", percentEncode(path)}});
  }
  // Takes the name already encoded, which lets a case send escapes that percentEncode would not
  // produce, such as "%FF".
  Reply save(const std::string& encodedName, const std::string& bytes) {
    return host.raw("save_file", bytes, {{"x-file-name", encodedName}});
  }
  Reply read(const std::string& path) { return host.json("read_opened_file", Json{{"path", path}}.dump()); }

  TempDir dir;
  Host host;
};

TEST_F(FileCommands, WriteOnlyWhatWasOpened) {
  const std::string doc = dir / "Báo cáo.pdf";
  writeFile(doc, "old");
  expectError(write(doc, "new"), "chỉ ghi được tệp đang mở");
  EXPECT_EQ(readFile(doc), "old");

  // Reading is the step that permits the later write to this same path.
  const Reply r = read(doc);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/octet-stream");
  EXPECT_EQ(r.body, "old");
  EXPECT_TRUE(host.lastAnsweredFromMainTask);

  expectJson(write(doc, "new"), "null");
  EXPECT_EQ(readFile(doc), "new");
  // Another spelling of the same file is not the opened path.
  expectError(write(dir.path() + "/./Báo cáo.pdf", "x"), "chỉ ghi được tệp đang mở");

  // Files handed over on the command line may be written too.
  writeFile(dir / "argv.pdf", "a");
  // The first argument is the program and is no file. The relative "argv.pdf" is joined to the
  // given folder, so the absolute path used in the next line is the one that becomes writable.
  host.opened.receive(dir.path(), {"prog", "argv.pdf"});
  expectJson(write(dir / "argv.pdf", "b"), "null");
  EXPECT_EQ(readFile(dir / "argv.pdf"), "b");
}

TEST_F(FileCommands, WriteRefusals) {
  struct Case {
    std::string name;
    Request request;
    std::string text;
  };
  // Builds a request that is right apart from its headers, so each case fails for the reason it
  // names.
  auto raw = [](std::vector<std::pair<std::string, std::string>> headers) {
    Request r;
    r.command = "write_opened_file";
    r.window = "main";
    r.raw = true;
    r.body = "bytes";
    for (auto& [k, v] : headers) r.headers.set(k, v);
    return r;
  };
  Request asJson = raw({{"x-file-path", "/tmp/x.pdf"}});
  asJson.raw = false;
  asJson.body = R"({"path":"/tmp/x.pdf"})";
  // Permits the path that the "nul" case would shrink to if it were cut at its NUL byte. That case
  // must still be refused, and for the NUL.
  host.opened.allow(dir / "a");
  // The checks come in stages: raw body, header present, header in ASCII, decoded bytes valid
  // UTF-8, and then the path itself. "%C3" is the first byte of a two-byte sequence with nothing
  // after it, hence "incomplete" and not "invalid".
  const std::vector<Case> cases = {
      {"json body", asJson, "write_opened_file cần nội dung tệp dạng raw"},
      {"no header", raw({}), "thiếu header x-file-path"},
      {"raw utf-8 header", raw({{"x-file-path", dir / "Báo.pdf"}}), "failed to convert header to a str"},
      {"bad utf-8", raw({{"x-file-path", "%C3"}}), "incomplete utf-8 byte sequence from index 0"},
      {"nul", raw({{"x-file-path", percentEncode(dir / "a") + "%00.pdf"}}),
       "file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectError(host.send(c.request), c.text);
  }
  // No refusal may have created a file, not even the permitted "a".
  EXPECT_EQ(folderNames(dir.path()), Names{});
}

TEST_F(FileCommands, ReadErrorsStillAllowTheWrite) {
  const std::string missing = dir / "later.pdf";
  // The path is permitted even though the read fails, so the write further down can create the
  // file.
  expectError(read(missing), "No such file or directory (os error 2)");
  expectError(read(dir.path()), "Is a directory (os error 21)");
  EXPECT_TRUE(host.opened.isAllowed(missing));
  expectJson(write(missing, "created"), "null");
  EXPECT_EQ(readFile(missing), "created");
  // A path with a NUL is turned away before it is recorded, unlike the missing file above.
  expectError(read("/tmp/a\0b"s), "file name contained an unexpected NUL byte");
  EXPECT_FALSE(host.opened.isAllowed("/tmp/a\0b"s));
}

TEST_F(FileCommands, SaveNames) {
  struct Case {
    std::string encoded;  // as sent in x-file-name
    std::string text;     // error, or empty when the dialog opens
    std::string name;     // what the dialog is given
    std::optional<FileFilter> filter;
  };
  // Errors quote the decoded name with escapes, so a backslash appears doubled and a line break as
  // \n. Slashes, backslashes and NULs are refused, while plain quotes pass. The filter comes from
  // the extension, "docx" giving DOCX and docx; a name with no dot, only a leading dot or only a
  // trailing dot gets none.
  const std::vector<Case> cases = {
      {"a%5Cb.pdf", "tên tệp không hợp lệ: \"a\\\\b.pdf\"", "", std::nullopt},
      {"say%20%22hi%22%5C.pdf", "tên tệp không hợp lệ: \"say \\\"hi\\\"\\\\.pdf\"", "", std::nullopt},
      {"say%20%22hi%22.pdf", "", "say \"hi\".pdf", FileFilter{"PDF", "pdf"}},
      {"line%0Abreak/x.pdf", "tên tệp không hợp lệ: \"line\\nbreak/x.pdf\"", "", std::nullopt},
      {"", "tên tệp không hợp lệ: \"\"", "", std::nullopt},
      {".", "tên tệp không hợp lệ: \".\"", "", std::nullopt},
      {"..", "tên tệp không hợp lệ: \"..\"", "", std::nullopt},
      {"dir%2Fx.pdf", "tên tệp không hợp lệ: \"dir/x.pdf\"", "", std::nullopt},
      {"dir/x.pdf", "tên tệp không hợp lệ: \"dir/x.pdf\"", "", std::nullopt},
      {"a%00.pdf", "tên tệp không hợp lệ: \"a\\0.pdf\"", "", std::nullopt},
      {"%FF.pdf", "invalid utf-8 sequence of 1 bytes from index 0", "", std::nullopt},
      {percentEncode("Báo cáo quý 3.pdf"), "", "Báo cáo quý 3.pdf", FileFilter{"PDF", "pdf"}},
      {"Report.docx", "", "Report.docx", FileFilter{"DOCX", "docx"}},
      {"README", "", "README", std::nullopt},
      {".bashrc", "", ".bashrc", std::nullopt},
      {"trailing.", "", "trailing.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    // Requests pile up in the fake desktop, so they are cleared for the counts below to concern
    // this case alone.
    host.desktop.saveRequests.clear();
    const Reply r = save(c.encoded, "bytes");
    if (!c.text.empty()) {
      expectError(r, c.text);
      EXPECT_TRUE(host.desktop.saveRequests.empty());
      continue;
    }
    expectJson(r, "null");  // the fake cancels
    ASSERT_EQ(host.desktop.saveRequests.size(), 1u);
    EXPECT_EQ(host.desktop.saveRequests[0].first, c.name);
    const auto& got = host.desktop.saveRequests[0].second;
    // Must stop the test on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(got.has_value(), c.filter.has_value());
    if (got) {
      EXPECT_EQ(got->label, c.filter->label);
      EXPECT_EQ(got->pattern, c.filter->pattern);
    }
  }
  // A cancelled dialog and a refused name both leave the folder empty.
  EXPECT_EQ(folderNames(dir.path()), Names{});
  Request asJson;
  asJson.command = "save_file";
  asJson.window = "main";
  asJson.body = "{}";
  expectError(host.send(asJson), "save_file cần nội dung tệp dạng raw");
}

TEST_F(FileCommands, SavedFileCanBeOpenedAndRewritten) {
  const std::string chosen = dir / "Lưu ở đây.pdf";
  // The path the fake dialog returns. It differs from the suggested "x.pdf", so the checks show
  // that the user's choice decides where the bytes go.
  host.desktop.saveAnswer = chosen;
  const Reply r = save("x.pdf", "saved bytes");
  expectJson(r, Json(chosen).dump(-1, ' ', true));
  EXPECT_EQ(Json::parse(r.body), chosen);
  EXPECT_EQ(readFile(chosen), "saved bytes");
  EXPECT_TRUE(host.lastAnsweredFromMainTask);

  expectJson(host.json("open_saved_file", Json{{"path", chosen}, {"reveal", false}}.dump()), "null");
  expectJson(host.json("open_saved_file", Json{{"path", chosen}, {"reveal", true}}.dump()), "null");
  EXPECT_EQ(host.desktop.opened, Names{chosen});
  EXPECT_EQ(host.desktop.revealed, Names{chosen});
  // Saved paths are compared as text, so the same file spelled with "./" is refused. The count
  // below shows that the desktop was not asked.
  expectError(host.json("open_saved_file", Json{{"path", dir / "./Lưu ở đây.pdf"}, {"reveal", false}}.dump()),
              "chỉ mở được tệp vừa lưu");
  EXPECT_EQ(host.desktop.opened.size(), 1u);

  // The write is granted because the path was saved, by a record separate from the opened files,
  // as the isAllowed check shows.
  expectJson(write(chosen, "edited"), "null");
  EXPECT_EQ(readFile(chosen), "edited");
  EXPECT_FALSE(host.opened.isAllowed(chosen));  // saving does not make it an opened file
}

TEST_F(FileCommands, SaveFailureIsNotRemembered) {
  // The chosen folder does not exist, so writing fails after the dialog has answered. The path may
  // be remembered only once the write has succeeded, otherwise the second command would be let
  // through.
  host.desktop.saveAnswer = dir / "no-such-folder/x.pdf";
  expectError(save("x.pdf", "b"), "No such file or directory (os error 2)");
  expectError(host.json("open_saved_file", Json{{"path", dir / "no-such-folder/x.pdf"}, {"reveal", true}}.dump()),
              "chỉ mở được tệp vừa lưu");
}

TEST_F(FileCommands, ListDir) {
  writeFile(dir / "a.pdf", "1");
  const Reply r = host.json("list_dir", Json{{"path", dir.path()}}.dump());
  // Stops here on an error and prints the body, as the checks below need a listing.
  ASSERT_EQ(r.status, 200) << r.body;
  const Json j = Json::parse(r.body);
  EXPECT_EQ(j["path"], dir.path());
  EXPECT_EQ(j["entries"].size(), 1u);
  EXPECT_EQ(j["entries"][0]["path"], dir / "a.pdf");
  expectError(host.json("list_dir", Json{{"path", dir / "missing"}}.dump()), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace nivra
