// Output names, the written header, the temporary file and freeing an old copy's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/unprivileged.h"
#include "audio/output.h"
#include "settings/settings_text.h"
#include "common/wav_bytes.h"

using namespace wavtest;
namespace fs = std::filesystem;

namespace {

// The real file operations without the waits.
vol::FileOps FastOps() {
  // Only Pause is swapped out. Exists and Remove still act on the real disk, so a test that uses
  // these operations needs a TempFolder of its own.
  vol::FileOps ops = vol::RealFileOps();
  ops.Pause = [](int) {};
  return ops;
}

// Replaces the whole mode with 0444. POSIX checks the folder's permission when a file is deleted,
// not the file's, so tests that expect such a file to survive rely on the code under test heeding
// the file's own mode.
void MakeReadOnly(const std::string& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST(OutputNames, CopyAndBufferPaths) {
  // Format 1 gives "---copy" and turns .wav in either case into .WAV. The other formats tried here
  // (2, 3 and 9) give "--3copy.WAV" whatever the source extension was.
  struct { const char* source; int format; const char* copy; } table[] = {
      {"/Audio/take1.wav", 1, "/Audio/take1---copy.WAV"},
      {"/Audio/take1.WAV", 1, "/Audio/take1---copy.WAV"},
      {"/Audio/take1.mp3", 2, "/Audio/take1--3copy.WAV"},
      {"/Audio/take1.mp3", 9, "/Audio/take1--3copy.WAV"},
      {"/Audio/x.flac", 1, "/Audio/x---copy.flac"},  // another container keeps its extension
      {"/Audio/x.flac", 3, "/Audio/x--3copy.WAV"},
      {"/Audio/x.Opus", 1, "/Audio/x---copy.Opus"},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.source);
    const std::string copy = vol::CopyPathFor(t.source, t.format);
    EXPECT_EQ(copy, t.copy);
    // The suffix is added after the full copy name, which puts the buffer in the copy's folder and
    // lets the finished file take its final name by a rename.
    EXPECT_EQ(vol::BufferPathFor(copy), std::string(t.copy) + ".buf");
  }
  EXPECT_EQ(vol::Mp3CopyPathFor("/Audio/take1--3copy.WAV"), "/Audio/take1--3copy.MP3");
  // The letter overwrites the middle one of the three characters before "copy" and is 'A' plus the
  // index, so 20 gives 'U'. A name that already carries a letter works as input too: "-A-" with
  // index 1 becomes "-B-".
  EXPECT_EQ(vol::AlternativeCopyPath("/a/song---copy.WAV", 0), "/a/song-A-copy.WAV");
  EXPECT_EQ(vol::AlternativeCopyPath("/a/song-A-copy.WAV", 1), "/a/song-B-copy.WAV");
  EXPECT_EQ(vol::AlternativeCopyPath("/a/song--3copy.MP3", 0), "/a/song-A3copy.MP3");
  EXPECT_EQ(vol::AlternativeCopyPath("/a/song--3copy.MP3", 20), "/a/song-U3copy.MP3");
}

TEST(OutputHeader, FieldsForEachSampleWidth) {
  // Width code 0 means 16 bits; 1 and 2 both mean 24. The align column is channels times bytes per
  // sample, e.g. 2 channels of 24 bits give 2 * 3 = 6.
  struct { int16_t channels; int32_t rate; int16_t width_code; uint16_t align; uint16_t bits; } table[] = {
      {2, 44100, 0, 4, 16}, {1, 44100, 0, 2, 16}, {1, 96000, 1, 3, 24}, {2, 48000, 2, 6, 24}};
  for (const auto& t : table) {
    vol::AudioFormat fmt;
    fmt.Channels = t.channels;
    fmt.SampleRate = t.rate;
    fmt.SampleWidthCode = t.width_code;
    fmt.DataLength = 1000000;
    const std::string h = vol::BuildOutputHeader(fmt);
    ASSERT_EQ(h.size(), 44u);
    // The RIFF size at offset 4 stays "xxxx" here because the final length is unknown until
    // FinishOutputHeader patches it.
    EXPECT_EQ(h.substr(0, 16), "RIFFxxxxWAVEfmt ");
    EXPECT_EQ(ReadU32(h, 16), 16u);
    EXPECT_EQ(ReadU16(h, 20), 1);
    EXPECT_EQ(ReadU16(h, 22), t.channels);
    EXPECT_EQ(ReadU32(h, 24), static_cast<uint32_t>(t.rate));
    // Byte rate is the sample rate times the block size: 44100 * 4 = 176400 for 16-bit stereo.
    EXPECT_EQ(ReadU32(h, 28), static_cast<uint32_t>(t.rate) * t.align);
    EXPECT_EQ(ReadU16(h, 32), t.align);
    EXPECT_EQ(ReadU16(h, 34), t.bits);
    EXPECT_EQ(h.substr(36, 4), "data");
    // Unlike the RIFF size, the data length is filled in at once, with the provisional DataLength
    // from the format.
    EXPECT_EQ(ReadU32(h, 40), 1000000u);
  }
}

// Collects the messages of an operation as they arise.
vol::MessageSink Into(std::vector<vol::Message>* messages) {
  // The sink keeps only the pointer, so the vector must outlive every call of it. Batches are
  // appended, which preserves the order in which messages arose.
  return [messages](const std::vector<vol::Message>& m) {
    messages->insert(messages->end(), m.begin(), m.end());
  };
}

// The format of the copies below: stereo at 44.1 kHz.
vol::AudioFormat Stereo44k() {
  // DataLength keeps its default. A test that checks the provisional length in the header has to
  // set it.
  vol::AudioFormat fmt;
  fmt.Channels = 2;
  fmt.SampleRate = 44100;
  return fmt;
}

TEST(OutputFile, CreateAppendFinishACutCopy) {
  TempFolder dir;
  const std::string source = dir.path + "take1.wav";
  WriteFile(source, "source bytes");
  vol::AudioFormat fmt = Stereo44k();
  // Deliberately more than the 998000 bytes appended below, so the correction made by
  // FinishOutputHeader shows in the data length.
  fmt.DataLength = 1000000;
  std::string copy, buffer;
  std::vector<vol::Message> messages;
  // A nonzero start value proves that a successful CreateOutput resets the marker to 0; a failed
  // one leaves 1, as a later test shows.
  int16_t marker = 7;
  vol::OutputFile out = vol::CreateOutput(source, 1, vol::BuildOutputHeader(fmt), marker, &copy,
                                          &buffer, Into(&messages), FastOps());
  EXPECT_EQ(marker, 0);
  EXPECT_EQ(copy, dir.path + "take1---copy.WAV");
  EXPECT_EQ(buffer, dir.path + "take1---copy.WAV.buf");
  EXPECT_TRUE(messages.empty());
  const std::vector<char> samples(998000, '\x55');
  vol::AppendOutput(out, samples.data(), samples.size());
  // ReadFile opens the file separately and would miss bytes still held in the stdio buffer of
  // out.file.
  std::fflush(out.file);
  // While running: placeholders only, nothing under the final name.
  std::string bytes = ReadFile(buffer);
  EXPECT_EQ(bytes.substr(4, 4), "xxxx");
  EXPECT_EQ(ReadU32(bytes, 40), 1000000u);
  EXPECT_FALSE(fs::exists(copy));

  vol::FinishOutputHeader(out);
  bytes = ReadFile(buffer);
  // 44 header bytes plus 998000 samples make 998044. The RIFF size leaves out its own first 8
  // bytes, hence 998036, and the data size leaves out the whole header. There is no flush in this
  // test before the read, so FinishOutputHeader has to push its bytes out itself.
  EXPECT_EQ(bytes.size(), 998044u);
  EXPECT_EQ(ReadU32(bytes, 4), 998036u);
  EXPECT_EQ(ReadU32(bytes, 40), 998000u);

  // A result of 0 means success. The buffer disappears in the same step because its content now
  // lives under the copy's name.
  EXPECT_EQ(vol::CommitOutput(out, copy, nullptr), 0);
  EXPECT_EQ(ReadFile(copy).size(), 998044u);
  EXPECT_FALSE(fs::exists(buffer));
  EXPECT_EQ(ReadFile(source), "source bytes");
}

// A copy larger than the pieces handed to the background sync while the run goes on: every byte
// lands where it was written, in order, and the header is patched at the end.
TEST(OutputFile, LongCopyHandedOverInPiecesKeepsEveryByte) {
  TempFolder dir;
  const std::string source = dir.path + "long.wav";
  WriteFile(source, "source bytes");
  const vol::AudioFormat fmt = Stereo44k();
  std::string copy, buffer;
  int16_t marker = 0;
  vol::OutputFile out = vol::CreateOutput(source, 1, vol::BuildOutputHeader(fmt), marker, &copy,
                                          &buffer, nullptr, FastOps());
  std::string expected;
  for (int piece = 0; piece < 21; ++piece) {
    // pieces of odd length so that the hand-overs fall inside them
    std::string bytes(1000003, static_cast<char>('a' + piece));
    // Each piece has its own fill letter, and its first byte holds the piece number, so a swapped,
    // lost or shifted piece changes the comparison at the end.
    bytes[0] = static_cast<char>(piece);
    vol::AppendOutput(out, bytes.data(), bytes.size());
    expected += bytes;
  }
  vol::FinishOutputHeader(out);
  ASSERT_EQ(vol::CommitOutput(out, copy, nullptr), 0);
  const std::string bytes = ReadFile(copy);
  ASSERT_EQ(bytes.size(), 44 + expected.size());
  // 21 pieces of 1000003 bytes make 21000063. The format never received this length, so the value
  // can only come from the patch at the end.
  EXPECT_EQ(ReadU32(bytes, 40), expected.size());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of 21 MB.
  EXPECT_TRUE(bytes.compare(44, std::string::npos, expected) == 0);
}

// A run given up after the first pieces went to the background sync: the buffer goes,
// and the sync ends with the output.
TEST(OutputFile, DiscardAfterAHandOverLeavesNothing) {
  TempFolder dir;
  // No source file is written: CreateOutput is expected to work from the path alone.
  const std::string source = dir.path + "given-up.wav";
  std::string copy, buffer;
  int16_t marker = 0;
  {
    vol::OutputFile out = vol::CreateOutput(source, 1, std::string(44, 'H'), marker, &copy,
                                            &buffer, nullptr, FastOps());
    // 9 MiB is enough to trigger a hand-over. The check on out.sync below confirms it, since
    // without a sync the test would prove nothing about ending one.
    const std::string bytes(9 << 20, 'd');
    vol::AppendOutput(out, bytes.data(), bytes.size());
    ASSERT_NE(out.sync, nullptr);
    vol::DiscardOutput(out);
  }
  // Checked after the inner scope, when the output has been destroyed as well, so nothing done on
  // destruction may bring the file back.
  EXPECT_FALSE(fs::exists(buffer));
  EXPECT_FALSE(fs::exists(copy));
}

TEST(OutputFile, LeftOverBufferIsReplaced) {
  TempFolder dir;
  const std::string source = dir.path + "s.wav";
  // Much longer than the 44-byte header: if the old file were opened without being truncated, 4956
  // stale bytes would remain behind it.
  WriteFile(dir.path + "s---copy.WAV.buf", std::string(5000, 'L'));
  std::string copy, buffer;
  std::vector<vol::Message> messages;
  int16_t marker = 0;
  vol::OutputFile out = vol::CreateOutput(source, 1, std::string(44, 'H'), marker, &copy, &buffer,
                                          Into(&messages), FastOps());
  // Closing writes out the buffered header but keeps the file, whereas DiscardOutput would delete
  // it before it could be read.
  vol::CloseOutput(out);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(ReadFile(buffer), std::string(44, 'H'));
}

TEST(OutputFile, FailedCreationKeepsTheMarkerAndLeavesNothing) {
  TempFolder dir;
  const std::string source = dir.path + "missing-folder/s.wav";
  std::string copy, buffer;
  int16_t marker = 0;
  EXPECT_THROW(vol::CreateOutput(source, 1, std::string(44, 'H'), marker, &copy, &buffer, nullptr,
                                 FastOps()),
               vol::FileFailure);
  EXPECT_EQ(marker, 1);
  // The buffer path is set before the exception leaves CreateOutput, so the caller can still name
  // the file that failed.
  EXPECT_EQ(buffer, dir.path + "missing-folder/s---copy.WAV.buf");
  EXPECT_FALSE(fs::exists(dir.path + "missing-folder"));
  // The failure names the line of the failing statement and the system's reason.
  try {
    // Called a second time because EXPECT_THROW swallows the exception and gives no access to its
    // fields.
    vol::CreateOutput(source, 1, std::string(44, 'H'), marker, &copy, &buffer, nullptr, FastOps());
  } catch (const vol::FileFailure& failure) {
    EXPECT_GT(failure.Line, 0);
    EXPECT_EQ(failure.Error, ENOENT);
    // Language 2 selects the English text; 1 is German, as with Line1 further down.
    EXPECT_EQ(vol::FileFailureText(failure, 2), "cannot create " + buffer + ": not found");
  }
}

TEST(OutputFile, FinishRefusesAFileShorterThanItsHeader) {
  TempFolder dir;
  // Built by hand because CreateOutput would already write a full header. The byte count must
  // agree with the 4 bytes written, which end before the size fields at offsets 4 and 40.
  vol::OutputFile out;
  out.path = dir.path + "short.buf";
  out.file = std::fopen(out.path.c_str(), "wb");
  ASSERT_NE(out.file, nullptr);
  std::fputs("RIFF", out.file);
  out.bytes = 4;
  EXPECT_THROW(vol::FinishOutputHeader(out), vol::FileFailure);
  // The failed patch leaves the output with its owner, which still has to discard it to close and
  // delete the file.
  vol::DiscardOutput(out);
  EXPECT_FALSE(fs::exists(dir.path + "short.buf"));
}

TEST(RenameBufferToCopy, NeverReplacesAFile) {
  TempFolder dir;
  WriteFile(dir.path + "a.buf", "new");
  WriteFile(dir.path + "a.WAV", "old");
  // A plain POSIX rename would silently overwrite the target. Here the call returns false and both
  // files keep their content, so the new recording isn't lost either.
  EXPECT_FALSE(vol::RenameBufferToCopy(dir.path + "a.buf", dir.path + "a.WAV"));
  EXPECT_EQ(ReadFile(dir.path + "a.WAV"), "old");
  EXPECT_EQ(ReadFile(dir.path + "a.buf"), "new");
}

// ---- freeing the copy's name ------------------------------------------------------------

TEST(ReplaceOldCopy, NoOldCopyOrAWritableOne) {
  TempFolder dir;
  std::string copy = dir.path + "song---copy.WAV";
  // The path is passed by reference and changes only if an alternative is taken. The second
  // argument selects the MP3 forms of the messages.
  vol::ReplaceResult r = vol::ReplaceOldCopy(copy, false, FastOps());
  EXPECT_EQ(r.outcome, vol::ReplaceOutcome::kFree);
  EXPECT_TRUE(r.messages.empty());

  WriteFile(copy, "old");
  r = vol::ReplaceOldCopy(copy, false, FastOps());
  EXPECT_EQ(r.outcome, vol::ReplaceOutcome::kFree);
  EXPECT_EQ(copy, dir.path + "song---copy.WAV");
  EXPECT_FALSE(fs::exists(copy));
}

TEST(ReplaceOldCopy, ReadOnlyOldCopyGivesLetterA) {
  TempFolder dir;
  const std::string old_copy = dir.path + "song---copy.WAV";
  WriteFile(old_copy, "kept");
  MakeReadOnly(old_copy);
  std::string copy = old_copy;
  const vol::ReplaceResult r = vol::ReplaceOldCopy(copy, false, FastOps());
  EXPECT_EQ(r.outcome, vol::ReplaceOutcome::kAlternative);
  EXPECT_EQ(copy, dir.path + "song-A-copy.WAV");
  EXPECT_EQ(ReadFile(old_copy), "kept");

  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0].mode, 2);
  EXPECT_EQ(r.messages[0].english1,
            " Failure:  target file couldn't be deleted (old version). Probably Write-Protection.");
  EXPECT_EQ(r.messages[0].german1,
            vol::Cp437(" Fehler beim Löschen der Zieldatei (alte Fassung). Vermutlich Schreibschutz."));
  const std::string line = "..." + old_copy;
  // The limit applies to the text with its leading dots: beyond 65 characters it becomes "..."
  // plus the last 63. It is computed because the length of the temporary folder's path varies.
  EXPECT_EQ(r.messages[0].english2, line.size() > 65 ? "..." + line.substr(line.size() - 63) : line);
  EXPECT_EQ(r.messages[1].mode, 1);
  EXPECT_EQ(r.messages[1].Line1(2), " VOLUMARIZER tries other target filename.");
  EXPECT_EQ(r.messages[1].Line1(1), " Versuche anderen Namen der Zieldatei.");
  const std::string named = "......." + copy;
  // Same limit as in the first message, but this one keeps the last 64 characters, so a cut line
  // is 67 long instead of 66.
  EXPECT_EQ(r.messages[1].english2, named.size() > 65 ? "..." + named.substr(named.size() - 64) : named);

  // The new copy is then written under that name.
  WriteFile(dir.path + "song---copy.WAV.buf", "new");
  EXPECT_TRUE(vol::RenameBufferToCopy(dir.path + "song---copy.WAV.buf", copy));
  EXPECT_EQ(ReadFile(copy), "new");
  EXPECT_EQ(ReadFile(old_copy), "kept");
}

TEST(ReplaceOldCopy, WritableAlternativeIsDeletedAndUsed) {
  TempFolder dir;
  WriteFile(dir.path + "song---copy.WAV", "kept");
  MakeReadOnly(dir.path + "song---copy.WAV");
  // An existing file under a lettered name is no obstacle if it can be deleted; its old content is
  // lost and the letter A is still used.
  WriteFile(dir.path + "song-A-copy.WAV", "older alternative");
  std::string copy = dir.path + "song---copy.WAV";
  const vol::ReplaceResult r = vol::ReplaceOldCopy(copy, false, FastOps());
  EXPECT_EQ(r.outcome, vol::ReplaceOutcome::kAlternative);
  EXPECT_EQ(copy, dir.path + "song-A-copy.WAV");
  EXPECT_FALSE(fs::exists(copy));
}

TEST(ReplaceOldCopy, ProtectedAlternativesAreSkipped) {
  TempFolder dir;
  for (const char* name : {"song---copy.WAV", "song-A-copy.WAV", "song-B-copy.WAV"}) {
    WriteFile(dir.path + name, name);
    MakeReadOnly(dir.path + name);
  }
  std::string copy = dir.path + "song---copy.WAV";
  EXPECT_EQ(vol::ReplaceOldCopy(copy, false, FastOps()).outcome, vol::ReplaceOutcome::kAlternative);
  // A and B are both occupied by protected files, so the search goes on to the first letter that
  // can be had.
  EXPECT_EQ(copy, dir.path + "song-C-copy.WAV");
}

TEST(ReplaceOldCopy, NoFreeNameAfterTwentyOneTries) {
  // Injected: every name exists and nothing can be deleted.
  std::vector<std::string> tried;
  // All three operations are replaced, so the folder /x need not exist and no file is touched.
  vol::FileOps ops;
  ops.Exists = [](const std::string&) { return true; };
  ops.Remove = [&](const std::string& p) { tried.push_back(p); return false; };
  ops.Pause = [](int) {};
  for (bool mp3 : {false, true}) {
    tried.clear();
    std::string copy = mp3 ? "/x/song--3copy.MP3" : "/x/song---copy.WAV";
    const vol::ReplaceResult r = vol::ReplaceOldCopy(copy, mp3, ops);
    EXPECT_EQ(r.outcome, vol::ReplaceOutcome::kNoFreeName);
    // The letters run from A to U, so index 1 of the list is A and index 21 is U.
    ASSERT_EQ(tried.size(), 22u);  // the copy and the 21 alternatives
    EXPECT_EQ(tried[1], mp3 ? "/x/song-A3copy.MP3" : "/x/song-A-copy.WAV");
    EXPECT_EQ(tried[21], mp3 ? "/x/song-U3copy.MP3" : "/x/song-U-copy.WAV");
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[1].mode, mp3 ? 2 : 1);
    EXPECT_EQ(r.messages[1].english1, " No alternative filename free. Program must be quit.");
    EXPECT_EQ(r.messages[1].german1, " Kein Ersatz-Name frei. Programm muss leider beendet werden.");
    EXPECT_EQ(r.messages[1].english2, "");
  }
}

TEST(ReplaceOldCopy, Mp3FormsOfTheMessages) {
  TempFolder dir;
  WriteFile(dir.path + "song--3copy.MP3", "kept");
  MakeReadOnly(dir.path + "song--3copy.MP3");
  std::string copy = dir.path + "song--3copy.MP3";
  const vol::ReplaceResult r = vol::ReplaceOldCopy(copy, true, FastOps());
  EXPECT_EQ(copy, dir.path + "song-A3copy.MP3");
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0].english1,
            " Failure:  target file couldn't be deleted (old version). Probably Write-Protection..");
  // The MP3 form has its own prefix, four dots and a space, and the first message ends in two full
  // stops. Both are compared literally.
  const std::string named = ".... " + copy;
  EXPECT_EQ(r.messages[1].english2, named.size() > 65 ? "..." + named.substr(named.size() - 64) : named);
}

TEST(ReplaceOldCopy, LongPathsAreCutInTheMessages) {
  // 97 characters, 100 with the dots, so both messages are cut.
  const std::string copy0 = "/" + std::string(80, 'd') + "/song---copy.WAV";
  std::set<std::string> protected_names = {copy0};
  vol::FileOps ops;
  // Looks the set up by reference, so assigning protected_names later changes what exists. Only
  // the original name is in it, which leaves letter A free without a deletion.
  ops.Exists = [&](const std::string& p) { return protected_names.count(p) > 0; };
  ops.Remove = [](const std::string&) { return false; };
  ops.Pause = [](int) {};
  std::string copy = copy0;
  const vol::ReplaceResult r = vol::ReplaceOldCopy(copy, false, ops);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0].english2, "..." + copy0.substr(copy0.size() - 63));
  EXPECT_EQ(r.messages[0].english2.size(), 66u);
  EXPECT_EQ(r.messages[1].english2, "..." + copy.substr(copy.size() - 64));
  // Exactly 65 characters stay whole.
  const std::string short_copy = "/" + std::string(48, 'e') + "/s---copy.WAV";  // 62 characters
  protected_names = {short_copy};
  copy = short_copy;
  const vol::ReplaceResult s = vol::ReplaceOldCopy(copy, false, ops);
  EXPECT_EQ(s.messages[0].english2, "..." + short_copy);
  EXPECT_EQ(s.messages[0].english2.size(), 65u);
}

TEST(ReplaceOldCopy, UndeletableInAProtectedFolder) {
  TempFolder dir;
  fs::create_directory(dir.path + "locked");
  const std::string old_copy = dir.path + "locked/song---copy.WAV";
  WriteFile(old_copy, "kept");
  // A folder without write permission binds only an unprivileged user: the check runs as
  // one, in a child process (CI runs the tests as root).
  testutil::GiveToNobody(dir.path);
  // The exit code tells which step failed, 10 to 13. Mode 0500 on the folder allows looking names
  // up but not deleting them. Dropping privileges in the child leaves the parent's rights alone,
  // and _Exit skips the destructors of the objects the child inherited. Letter A counts as free
  // because no such file exists; creating one there isn't attempted.
  EXPECT_EXIT(
      {
        if (!testutil::DropPrivileges()) std::_Exit(10);
        fs::permissions(dir.path + "locked", fs::perms::owner_read | fs::perms::owner_exec);
        std::string copy = old_copy;
        const vol::ReplaceResult r = vol::ReplaceOldCopy(copy, false, FastOps());
        if (r.outcome != vol::ReplaceOutcome::kAlternative) std::_Exit(11);
        if (copy != dir.path + "locked/song-A-copy.WAV") std::_Exit(12);
        if (!fs::exists(old_copy)) std::_Exit(13);
        fs::permissions(dir.path + "locked", fs::perms::owner_all);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- deleting the temporary file --------------------------------------------------------

TEST(DeleteBufferFile, DeletesOrWarnsTwice) {
  TempFolder dir;
  // An empty path means there is no buffer to delete and, like a missing file, gives no warning.
  EXPECT_TRUE(vol::DeleteBufferFile("", FastOps()).empty());
  const std::string buffer = dir.path + "take1---copy.WAV.buf";
  EXPECT_TRUE(vol::DeleteBufferFile(buffer, FastOps()).empty());  // nothing there
  WriteFile(buffer, "x");
  EXPECT_TRUE(vol::DeleteBufferFile(buffer, FastOps()).empty());
  EXPECT_FALSE(fs::exists(buffer));

  WriteFile(buffer, "x");
  MakeReadOnly(buffer);
  const std::vector<vol::Message> m = vol::DeleteBufferFile(buffer, FastOps());
  EXPECT_TRUE(fs::exists(buffer));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].mode, 2);
  EXPECT_EQ(m[0].english1, " Failure: WAV buffer-file couldn't be deleted.");
  EXPECT_EQ(m[0].german1, vol::Cp437(" Fehler beim Löschen der WAV Zwischenspeicherung."));
  // Cut to the last 60 characters without leading dots, unlike the messages of ReplaceOldCopy.
  EXPECT_EQ(m[0].english2, buffer.size() > 60 ? buffer.substr(buffer.size() - 60) : buffer);
  EXPECT_EQ(m[1].mode, 2);
  EXPECT_EQ(m[1].english1, " Probably write-protected folder.");
  EXPECT_EQ(m[1].english2, " It is highly recommendet to remove the protection.");
  EXPECT_EQ(m[1].german1, vol::Cp437(" Vermutlich ist der Ordner schreibgeschützt."));
  EXPECT_EQ(m[1].german2, " Bitte dringend den Schreibschutz deaktivieren.");
}

TEST(DeleteBufferFile, LongPathShowsItsLast60Characters) {
  // 108 characters, so the cut is certain here, while in the test above it depends on the
  // temporary folder.
  const std::string buffer = "/" + std::string(90, 'b') + "/x---copy.WAV.buf";
  vol::FileOps ops;
  ops.Exists = [](const std::string&) { return true; };
  ops.Remove = [](const std::string&) { return false; };
  ops.Pause = [](int) {};
  const std::vector<vol::Message> m = vol::DeleteBufferFile(buffer, ops);
  ASSERT_EQ(m.size(), 2u);
  // The path stands in the second line of both languages; the test above checks the English one.
  EXPECT_EQ(m[0].german2, buffer.substr(buffer.size() - 60));
}

}  // namespace
