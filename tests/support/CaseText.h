#pragma once
// Text of a table case for test names and failure messages.
#include <string>

namespace test {

// Printable ASCII as it is, every other byte (and the quote and backslash) as \xNN, in double quotes.
inline std::string quoted(const char* text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out + "\"";
}

} // namespace test
