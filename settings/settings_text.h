// Texts in the program's single-byte code page (437), the choice of language, and the small
// text helpers (case, blanks) that every subsystem uses.
// Source files hold texts as UTF-8; they are turned into code-page bytes once, so that
// lengths, cutting and padding count characters as the screen shows them.
#pragma once
#include <cstdint>
#include <string>

namespace vol {

// UTF-8 to code page 437 (ä 132, ö 148, ü 129, Ä 142, Ö 153, Ü 154, ß 225, é 130, ° 248);
// characters without a code-page form become '?'.
std::string Cp437(const std::string& utf8);
// Code page 437 back to UTF-8, for the terminal and the desktop's dialogs.
std::string Utf8(const std::string& cp437);
// The length of the well-formed UTF-8 sequence at s[i] (no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when none begins there.
size_t Utf8SequenceLength(const std::string& s, size_t i);
// True when the bytes are well-formed UTF-8 throughout.
bool IsUtf8(const std::string& bytes);
// The bytes as UTF-8: well-formed UTF-8 as it is, every other byte read as Latin-1 (the
// character of its value), so that the text is valid UTF-8 whatever it held.
std::string AsUtf8(const std::string& bytes);
// The two languages of the texts, as the language byte of the user setups file holds them.
enum UiLanguage : int16_t { kGerman = 1, kEnglish = 2 };
inline bool IsEnglish(int ui_language) { return ui_language == kEnglish; }

// The German or English text (given as UTF-8) for the language, in code page 437.
std::string Lang(int ui_language, const char* german, const char* english);
// Cut to n characters or pad with blanks to n.
std::string Fit(const std::string& s, size_t n);

// Without the blanks at both ends.
std::string Trim(const std::string& s);
// Letters a-z made upper or lower case; every other byte stays.
std::string Upper(std::string s);
std::string Lower(std::string s);
// True when s ends with tail (a file name extension, say), letters compared without case.
bool EndsWithIgnoringCase(const std::string& s, const std::string& tail);
// True when a and b are the same text, letters compared without case.
bool SameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace vol
