// Names as the command line reports them: file names are bytes, and not every name is
// UTF-8 or free of control characters. JSON lines stay valid UTF-8 JSON whatever a name
// holds, and a line of stdout stays one line per file.
#pragma once
#include <string>

namespace vol {

// A JSON string with its quotes. Well-formed UTF-8 sequences are kept as they are;
// control characters, quotes and backslashes are escaped; every byte that is not part of
// a well-formed UTF-8 sequence is written as \u00XX of its byte value (the character of
// that byte in Latin-1, which is what such names mostly are).
std::string JsonText(const std::string& bytes);
// The bytes in lower-case hexadecimal, two digits each: the exact name beside JsonText
// for names that are not UTF-8.
std::string HexBytes(const std::string& bytes);

// A name for a line of text: as it is, unless it holds control characters (a newline
// would split the line); then in the shell's $'...' quoting, with \n, \t, \r, \\, \' and
// \xHH for the other control bytes, which `printf '%b'` or a shell reads back exactly.
std::string ShownName(const std::string& name);

}  // namespace vol
