#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace fv {
namespace {

struct StringCase {
  std::string in;
  std::string want;
};

TEST(JsonWriter, StringEscapes) {
  const StringCase cases[] = {
      {"plain", R"("plain")"},
      {"a&b<c>d", R"("a\u0026b\u003cc\u003ed")"},
      {"quote\" back\\ nl\n cr\r tab\t", R"("quote\" back\\ nl\n cr\r tab\t")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1f", R"("\u001f")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"芬崖數位", "\"芬崖數位\""},
      {"\xff", R"("\ufffd")"},
      {"ok\xc3", R"("ok\ufffd")"},                  // truncated sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong form
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate half
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // 4-byte character kept
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) {
    std::string out;
    appendJsonString(out, c.in);
    EXPECT_EQ(out, c.want) << "input: " << c.in;
  }
}

TEST(JsonWriter, NumbersShortestPlainDecimal) {
  const std::pair<double, std::string> cases[] = {
      {3600, "3600"},
      {0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {4.5, "4.5"},
      {2.25, "2.25"},
      {3912.7, "3912.7"},
      {-12.5, "-12.5"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& [v, want] : cases) {
    std::string out;
    appendJsonNumber(out, v);
    EXPECT_EQ(out, want) << v;
  }
}

TEST(JsonWriter, OmissionRulesAndLayout) {
  JsonWriter w;
  w.beginObject();
  w.field("app", std::string_view("x"));
  w.field("ready", false);
  w.optText("empty", "");
  w.optText("text", "t");
  w.optInt("absent", std::nullopt);
  w.optInt("zero", int64_t{0});
  w.optBool("no", false);
  w.optNumber("n", 2.5);
  w.key("list");
  w.beginArray();
  w.value(int64_t{1});
  w.beginObject();
  w.endObject();
  w.value("s");
  w.endArray();
  w.endObject();
  EXPECT_EQ(std::move(w).finish(),
            R"({"app":"x","ready":false,"text":"t","zero":0,"no":false,"n":2.5,"list":[1,{},"s"]})"
            "\n");
}

}  // namespace
}  // namespace fv
