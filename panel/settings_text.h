// Texts in the program's single-byte code page (437) and the choice of language.
// Source files hold texts as UTF-8; they are turned into code-page bytes once, so that
// lengths, cutting and padding count characters as the screen shows them.
#pragma once
#include <string>

namespace vol {

// UTF-8 to code page 437 (ä 132, ö 148, ü 129, Ä 142, Ö 153, Ü 154, ß 225, é 130, ° 248);
// characters without a code-page form become '?'.
std::string Cp437(const std::string& utf8);
// Code page 437 back to UTF-8, for the terminal and the desktop's dialogs.
std::string Utf8(const std::string& cp437);
// The German or English text (given as UTF-8) for language 1 or 2, in code page 437.
std::string Lang(int ui_language, const char* german, const char* english);
// Cut to n characters or pad with blanks to n.
std::string Fit(const std::string& s, size_t n);

}  // namespace vol
