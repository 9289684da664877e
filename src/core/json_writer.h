// Compact JSON writer for the report documents: keys in the order they are
// written, HTML-safe string escapes, invalid UTF-8 as \ufffd, integers in
// decimal and fractional numbers in the shortest plain decimal form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fv {

void appendJsonString(std::string& out, std::string_view s);
// Shortest plain decimal text that reads back to v (no exponent; 3600, not 3600.0).
void appendJsonNumber(std::string& out, double v);

class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();

  // Writes "key": and leaves the value to the next call.
  void key(std::string_view k);

  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(bool b);
  void value(int64_t v);
  void value(uint64_t v);
  void value(int v) { value(static_cast<int64_t>(v)); }
  void number(double v);

  // Field helpers with the omission rules: an always field is written as is;
  // an optional text is left out when empty; an optional number or boolean
  // is left out when it holds no value.
  void field(std::string_view k, std::string_view v) { key(k), value(v); }
  void field(std::string_view k, bool v) { key(k), value(v); }
  void optText(std::string_view k, const std::string& v);
  void optBool(std::string_view k, const std::optional<bool>& v);
  void optInt(std::string_view k, const std::optional<int64_t>& v);
  void optNumber(std::string_view k, const std::optional<double>& v);

  // The document so far; finish() adds the closing line feed.
  const std::string& str() const { return out_; }
  std::string finish() &&;

 private:
  void sep();
  std::string out_;
  bool needComma_ = false;
};

}  // namespace fv
