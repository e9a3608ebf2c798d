// The Windows platform layer under Wine: the quoting of command lines, paths with drives,
// files created exclusively and their lock, renames without replacing, names beyond
// ASCII, programs started with an argument vector, the open dialog's filter list.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/mp3.h"
#include "platform/dialog.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/text_win.h"

namespace {

// A private folder in TEMP, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    path_ = plat::TempFolder() + "volumarizer-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter_++) + "\\";
    CreateDirectoryW(plat::win::Wide(path_).c_str(), nullptr);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(path_), ec);
  }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) bytes.append(b, n);
    std::fclose(f);
  }
  return bytes;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(plat::win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

const std::string kUmlautName = "Pr\xC3\xBC" "fung \xC3\xA4\xC3\xB6\xC3\x9F";   // "Prüfung äöß"

TEST(WindowsQuoting, ArgumentsAsTheRuntimeReadsThemBack) {
  struct Case {
    std::wstring argument, quoted;
  } cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"with blank", L"\"with blank\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\dir\\", L"C:\\dir\\"},                      // no blank: backslashes stay single
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},          // doubled before the closing quote
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},              // two backslashes and a quote
      {L"tab\there", L"\"tab\there\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::win::QuoteArgument(c.argument), c.quoted);
    const std::wstring line = L"program.exe " + plat::win::QuoteArgument(c.argument);
    int n = 0;
    wchar_t** back = CommandLineToArgvW(line.c_str(), &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::wstring(back[1]), c.argument);
    LocalFree(back);
  }
}

TEST(WindowsPaths, DrivesAndBackslashes) {
  EXPECT_TRUE(plat::IsFullPath("C:\\"));
  EXPECT_TRUE(plat::IsFullPath("d:\\music\\a.wav"));
  EXPECT_TRUE(plat::IsFullPath("Z:/tmp/a.wav"));
  EXPECT_FALSE(plat::IsFullPath("C:"));
  EXPECT_FALSE(plat::IsFullPath("\\music"));
  EXPECT_FALSE(plat::IsFullPath("/music"));
  EXPECT_FALSE(plat::IsFullPath("music\\a.wav"));
  EXPECT_EQ(plat::LastSeparator("C:\\a\\b.wav"), 4u);
  EXPECT_EQ(plat::LastSeparator("C:\\a/b.wav"), 4u);
  EXPECT_EQ(plat::LastSeparator("b.wav"), std::string::npos);
  EXPECT_EQ(plat::WithSeparator("C:\\a"), "C:\\a\\");
  EXPECT_EQ(plat::WithSeparator("C:\\a\\"), "C:\\a\\");
  EXPECT_EQ(plat::WithSeparator(""), "");
  EXPECT_STREQ(vol::kEncoderName, "lame.exe");
}

TEST(WindowsFolders, ProgramTempAndFirstFolder) {
  const std::string program = plat::ProgramFolder();
  ASSERT_TRUE(plat::IsFullPath(program)) << program;
  EXPECT_EQ(program.back(), '\\');
  EXPECT_TRUE(Exists(program + "test_windows.exe")) << program;
  EXPECT_EQ(plat::TempFolder().back(), '\\');
  const std::string first = plat::FirstFolder();
  EXPECT_EQ(first, std::string(1, static_cast<char>(std::toupper(program[0]))) + ":\\");
}

TEST(WindowsFiles, ExclusiveCreationLockAndRename) {
  TempFolder dir;
  const std::string path = dir.path() + "run.buf";
  int error = -1;
  std::FILE* f = plat::CreateExclusive(path, &error);
  ASSERT_NE(f, nullptr) << error;
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(plat::LockedByAnother(path));
  // A second creation of the same name fails: the name is taken.
  EXPECT_EQ(plat::CreateExclusive(path, &error), nullptr);
  EXPECT_EQ(error, EEXIST);
  ASSERT_GE(std::fputs("bytes", f), 0);
  // Others may write the file while it is held (lame fills the working file so) ...
  std::FILE* other = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(other, nullptr);
  std::fclose(other);
  // ... and it is renamed while open, never over an existing name.
  const std::string taken = dir.path() + "taken.WAV";
  std::fclose(std::fopen(taken.c_str(), "wb"));
  EXPECT_EQ(plat::RenameNoReplace(path, taken), EEXIST);
  const std::string final_name = dir.path() + "final.WAV";
  EXPECT_EQ(plat::RenameNoReplace(path, final_name), 0);
  EXPECT_TRUE(plat::LockedByAnother(final_name));
  EXPECT_EQ(plat::SyncFile(f), 0);
  std::fclose(f);
  EXPECT_FALSE(plat::LockedByAnother(final_name));
  EXPECT_EQ(plat::RemoveName(final_name), 0);
  EXPECT_FALSE(Exists(final_name));
  EXPECT_EQ(plat::RemoveName(final_name), ENOENT);
  EXPECT_NE(plat::RemoveName(dir.path()), 0);   // folders are refused
}

TEST(WindowsFiles, NamesBeyondAscii) {
  TempFolder dir;
  const std::string path = dir.path() + kUmlautName + ".wav";
  int error = 0;
  std::FILE* f = plat::CreateExclusive(path, &error);
  ASSERT_NE(f, nullptr) << error;
  std::fputs("RIFF", f);
  std::fclose(f);
  // The wide name on disk is the UTF-8 name's.
  EXPECT_TRUE(Exists(path));
  EXPECT_NE(GetFileAttributesW((plat::win::Wide(dir.path()) + L"Pr\u00FCfung \u00E4\u00F6\u00DF.wav").c_str()),
            INVALID_FILE_ATTRIBUTES);
  // The C runtime and the file system library of the core take the same UTF-8 name.
  EXPECT_EQ(ReadAll(path), "RIFF");
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::u8path(path), ec));
  bool listed = false;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir.path()), ec))
    listed = listed || entry.path().filename().u8string() == kUmlautName + ".wav";
  EXPECT_TRUE(listed);
  SetEnvironmentVariableW(L"VOLUMARIZER_TEST_VALUE", L"C:\\Pr\u00FCfung");
  EXPECT_EQ(plat::EnvironmentValue("VOLUMARIZER_TEST_VALUE"), "C:\\Pr\xC3\xBC" "fung");
}

TEST(WindowsPrograms, ArgumentVectorArrivesWhole) {
  const std::string lame = plat::ProgramFolder() + "stand-in\\lame.exe";
  ASSERT_TRUE(plat::IsExecutableFile(lame)) << lame;
  std::string output;
  const std::vector<std::string> argv = {lame, "with blank", "say \"hi\"", "C:\\my dir\\", "",
                                         kUmlautName};
  const int code =
      plat::RunWatched(argv, [&](const std::string& piece) { output += piece; }, nullptr);
  EXPECT_EQ(code, 2);   // the stand-in refuses these arguments and names them
  EXPECT_NE(output.find("[with blank] [say \"hi\"] [C:\\my dir\\] [] [" + kUmlautName + "]"),
            std::string::npos)
      << output;
  EXPECT_EQ(plat::RunWatched({plat::ProgramFolder() + "no-such-program.exe"}, nullptr, nullptr), -1);
}

TEST(WindowsDialog, FilterPairsEndedByZeros) {
  const std::wstring list = plat::OpenDialogFilter(
      {{"Audio WAV (*.WAV)", "*.WAV"}, {"Audio MP3 (*.MP3)", "*.MP3"}});
  static const wchar_t kExpected[] = L"Audio WAV (*.WAV)\0*.WAV\0Audio MP3 (*.MP3)\0*.MP3\0";
  // the literal's own terminating zero is the list's final one
  EXPECT_EQ(list, std::wstring(kExpected, sizeof kExpected / sizeof kExpected[0]));
}

}  // namespace
