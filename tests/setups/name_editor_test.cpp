// The naming dialog's editing rules, fed with keys as the key buffer delivers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setups/name_editor.h"

namespace vol {
namespace {

// Tests the name editor by feeding it keys as short strings: one byte for a character or control
// key, two bytes starting with 0xFF for cursor keys, delete and the close button. StartNameEditor
// fills a buffer of 30 characters padded with blanks, and FeedNameKey changes buffer, cursor and
// state until the state leaves kEditing. EditedName then gives the result of a save. Cursor
// positions count from 1.
const std::string kLeft = "\xff\x4b", kRight = "\xff\x4d", kDelete = "\xff\x53";
const std::string kClose = "\xff" "k", kEsc = "\x1b", kEnter = "\r", kBackspace = "\b";
using State = NameEditor::State;

NameEditor Feed(const std::string& start, const std::vector<std::string>& keys) {
  NameEditor e = StartNameEditor(start);
  for (const std::string& k : keys) FeedNameKey(e, k);
  return e;
}
// Makes one key string per character, so a typed word can be fed like a series of presses.
std::vector<std::string> Chars(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}
// Needs at most 30 characters: with more, the unsigned subtraction wraps round to a huge count and
// the string constructor throws.
std::string Padded(const std::string& s) { return s + std::string(30 - s.size(), ' '); }

TEST(NameEditor, ThirtiethCharacterSavesWithoutEnter) {
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  NameEditor e = StartNameEditor("");
  // 29 characters must leave the editor open; it is the next one that ends it.
  for (size_t i = 0; i < 29; ++i) {
    FeedNameKey(e, std::string(1, thirty[i]));
    ASSERT_EQ(e.state, State::kEditing);
  }
  FeedNameKey(e, "5");
  EXPECT_EQ(e.state, State::kSave);
  EXPECT_EQ(EditedName(e), thirty.substr(0, 29) + "5");
  FeedNameKey(e, "X");   // ignored once ended
  EXPECT_EQ(EditedName(e), thirty.substr(0, 29) + "5");
}

TEST(NameEditor, KeysActOnTheBuffer) {
  struct Case {
    const char* what;
    std::string start;
    std::vector<std::string> keys;
    State state;
    std::string name;
  };
  std::vector<std::string> typed_then_enter = Chars("Vox");
  typed_then_enter.push_back(kEnter);
  const Case cases[] = {
      {"enter on empty gives Noname", "", {kEnter}, State::kSave, Padded("Noname")},
      {"escape", Padded("Old"), {"N", "e", "w", kEsc}, State::kCancel, ""},
      {"close button", Padded("Old"), {kClose}, State::kCloseWindow, ""},
      {"overwrite from the start", Padded("Old name"), typed_then_enter, State::kSave,
       Padded("Vox name")},
      {"blank is not typed", "", {"A", " ", "B", kEnter}, State::kSave, Padded("AB")},
      {"codes above 153 are not typed", "", {"A", "\xe1", "\x99", kEnter}, State::kSave,
       Padded("A\x99")},
      {"backspace removes before the cursor", Padded("abc"), {kRight, kRight, kBackspace, kEnter},
       State::kSave, Padded("ac")},
      {"backspace at the start does nothing", Padded("abc"), {kBackspace, kEnter}, State::kSave,
       Padded("abc")},
      {"delete removes under the cursor", Padded("abc"), {kRight, kDelete, kEnter}, State::kSave,
       Padded("ac")},
      {"right stops at a blank", Padded("ab"), {kRight, kRight, kRight, kRight, "X", kEnter},
       State::kSave, Padded("abX")},
      {"left stops at 1", Padded("ab"), {kLeft, kLeft, "Z", kEnter}, State::kSave, Padded("Zb")},
      {"zero byte name starts blank", std::string(30, '\0'), {kEnter}, State::kSave,
       Padded("Noname")},
      {"other keys do nothing", Padded("ab"), {"\t", "\xff\x3b", kEnter}, State::kSave,
       Padded("ab")},
  };
  for (const Case& c : cases) {
    NameEditor e = Feed(c.start, c.keys);
    EXPECT_EQ(e.state, c.state) << c.what;
    // The name is compared only after a save; the cancel and close cases carry no expected name.
    if (c.state == State::kSave) {
      EXPECT_EQ(EditedName(e), c.name) << c.what;
    }
  }
}

TEST(NameEditor, CursorPositions) {
  // The cursor goes from 1 to 4 in three steps. The fourth press finds a blank under the cursor
  // and does not move it.
  NameEditor e = Feed(Padded("abc"), {kRight, kRight, kRight, kRight});
  EXPECT_EQ(e.Cursor, 4);   // stopped on the blank after "abc"
  // With no blank in the buffer, 40 presses must stop at the last position, 30.
  e = Feed(std::string(30, 'x'), std::vector<std::string>(40, kRight));
  EXPECT_EQ(e.Cursor, 30);
  e = Feed("", Chars("abc"));
  EXPECT_EQ(e.Cursor, 4);
  FeedNameKey(e, kBackspace);
  // Backspace moves the cursor back by one and takes the "c" out, so the buffer is blank from
  // position 3 on.
  EXPECT_EQ(e.Cursor, 3);
  EXPECT_EQ(e.Buffer, Padded("ab"));
}

}  // namespace
}  // namespace vol
