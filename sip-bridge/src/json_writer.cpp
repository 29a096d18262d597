/*
 * Builds a flat JSON object piece by piece in one string. The add methods go through separator(),
 * which places the comma and the quoted name, and then append the value; string values pass
 * through appendEscaped(), which also repairs invalid UTF-8. The braces are added only by
 * finish().
 */
#include "json_writer.h"

namespace ksip {

namespace {

// Length of the valid UTF-8 sequence starting at p, or 0 when the bytes there are not one.
size_t validSequenceLength(const unsigned char *p, size_t left)
{
    // The first byte fixes the length and the smallest code point allowed for it. E2 82 AC starts
    // with cp 0x02, then becomes 0x82 and finally 0x20AC, which is above 0x800, so the length is
    // 3.
    const unsigned char c = p[0];
    size_t len;
    uint32_t min;
    uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else
        return 0;
    // Checked before the following bytes are read, so a sequence cut off at the end of the value
    // is never read past it.
    if (left < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and values beyond
    // Unicode's range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

} // namespace

void appendEscaped(std::string &out, std::string_view value)
{
    static const char hex[] = "0123456789abcdef";
    const auto *bytes = reinterpret_cast<const unsigned char *>(value.data());
    size_t i = 0;
    while (i < value.size()) {
        const unsigned char c = bytes[i];
        if (c >= 0x80) {
            const size_t len = validSequenceLength(bytes + i, value.size() - i);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                // Skipping a single byte lets reading resume at the next valid character: C3 41
                // becomes U+FFFD followed by "A".
                ++i;
            } else {
                out.append(value.data() + i, len);
                i += len;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0x0F];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
}

void JsonEventWriter::separator(std::string_view name)
{
    // Names are written unescaped, so they must not contain quotes, backslashes or control
    // characters.
    if (!first_) buffer_ += ',';
    first_ = false;
    buffer_ += '"';
    buffer_ += name;
    buffer_ += "\":";
}

void JsonEventWriter::addString(std::string_view name, std::string_view value)
{
    separator(name);
    buffer_ += '"';
    appendEscaped(buffer_, value);
    buffer_ += '"';
}

void JsonEventWriter::addInt(std::string_view name, int64_t value)
{
    separator(name);
    buffer_ += std::to_string(value);
}

void JsonEventWriter::addBool(std::string_view name, bool value)
{
    separator(name);
    buffer_ += value ? "true" : "false";
}

} // namespace ksip
