#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ksip {

// Builds one event object: fields in the order they are added, no white space.
// String values are escaped byte by byte; invalid UTF-8 becomes U+FFFD so that a
// decoder on the other side never drops the whole event.
class JsonEventWriter {
public:
    void addString(std::string_view name, std::string_view value);
    void addInt(std::string_view name, int64_t value);
    void addUInt(std::string_view name, uint32_t value) { addInt(name, static_cast<int64_t>(value)); }
    void addBool(std::string_view name, bool value);
    std::string finish() const { return "{" + buffer_ + "}"; }

private:
    void separator(std::string_view name);
    std::string buffer_;
    bool first_ = true;
};

// Appends the escaped form of a value (without quotes).
void appendEscaped(std::string &out, std::string_view value);

} // namespace ksip
