// The headless client's JSON lines: string quoting and the object builder; the output is valid JSON
// whatever bytes come in.
#include "cli/ZpJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

// True when `s` is exactly one JSON string literal: valid UTF-8, no raw control character, only
// the escapes JSON defines.
bool IsJsonString(const std::string& s) {
  // The shortest literal is "", so anything under two bytes or lacking quotes at both ends fails.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  // Walks the bytes between the quotes. `i` moves by a whole escape or a whole UTF-8 sequence at a
  // time.
  for (size_t i = 1; i + 1 < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A raw control byte or a bare quote inside the literal makes it invalid.
    if (c < 0x20 || c == '"') return false;
    if (c == '\\') {
      // The escape letter must come before the closing quote. For a three-byte input quote,
      // backslash, quote, i is 1 and 1 + 2 >= 3, so it is rejected.
      if (i + 2 >= s.size()) return false;
      const char e = s[i + 1];
      if (e == 'u') {
        if (i + 6 >= s.size()) return false;
        for (size_t k = i + 2; k < i + 6; ++k)
          if (!std::isxdigit(static_cast<unsigned char>(s[k]))) return false;
        i += 6;
      } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
        i += 2;
      } else {
        return false;
      }
      continue;
    }
    // UTF-8: the lead byte gives the length; continuation bytes, shortest form, no surrogates,
    // nothing above U+10FFFF.
    size_t n = c < 0x80                 ? 1
               : c >= 0xC2 && c <= 0xDF ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
    // The whole sequence must end before the closing quote.
    if (n == 0 || i + n >= s.size()) return false;
    // Keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three and 0x07
    // for four.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Holds the smallest code point each length may encode. E0 80 AF decodes to 0x2F, which is
    // below 0x800, so it is rejected as overlong.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

TEST(ZpJson, QuoteEscapesWhatJsonRequires) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {R"(C:\dir\file)", R"("C:\\dir\\file")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      {"\x01\x08\x0b\x0c\x1b\x1f", R"("\u0001\u0008\u000b\u000c\u001b\u001f")"},
      {"\x20~\x7f", "\" ~\x7f\""},  // DEL needs no escape
      {"/slash/", R"("/slash/")"},
      {"\\\"", R"("\\\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(ZpJson::Quote(c.in), c.out);
    EXPECT_TRUE(IsJsonString(ZpJson::Quote(c.in)));
  }
}

TEST(ZpJson, QuotePassesUtf8AndReplacesWhatIsNotUtf8) {
  // U+FFFD, the replacement character, encoded in UTF-8.
  const std::string kFffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string in, out;  // out without the quotes
  };
  const Case cases[] = {
      {"two-byte", "é ß", "é ß"},
      {"three-byte", "你好，云雀", "你好，云雀"},
      {"four-byte", "😀𐍈", "😀𐍈"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"lone continuation", "a\x80z", "a" + kFffd + "z"},
      {"GBK bytes", "\xC4\xE3\xBA\xC3", kFffd + kFffd + kFffd},  // C4 | E3 BA | C3
      {"Latin-1 byte", "caf\xE9", "caf" + kFffd},
      {"overlong slash", "\xC0\xAF", kFffd + kFffd},
      {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"lead byte F5", "\xF5\x80", kFffd + kFffd},
      {"byte FF", "\xFF", kFffd},
      // A truncated sequence is one replacement, and what follows it is kept.
      {"truncated three-byte", "\xE4\xBD", kFffd},
      {"truncated then ASCII", "\xE4\xBD\"", kFffd + "\\\""},
      {"truncated four-byte then text", "\xF0\x9F\x98x", kFffd + "x"},
      {"truncated before a control", std::string("\xC3\n"), kFffd + "\\n"},
      {"truncated before NUL", std::string("\xE4\0", 2), kFffd + "\\u0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string quoted = ZpJson::Quote(c.in);
    EXPECT_EQ(quoted, "\"" + c.out + "\"");
    EXPECT_TRUE(IsJsonString(quoted)) << quoted;
  }
}

TEST(ZpJson, QuoteOfAnyBytesIsAJsonString) {
  // The fixed seed makes every run test the same strings, so a failure can be reproduced.
  std::mt19937 rng(20240613);
  for (int round = 0; round < 5000; ++round) {
    // Each string is 0 to 23 bytes long.
    std::string bytes(rng() % 24, '\0');
    // Mostly high bytes, where UTF-8 goes wrong.
    for (char& b : bytes) b = static_cast<char>(rng() % 3 ? 0x80 + rng() % 0x80 : rng() % 0x80);
    const std::string quoted = ZpJson::Quote(bytes);
    ASSERT_TRUE(IsJsonString(quoted)) << ::testing::PrintToString(bytes) << " -> " << quoted;
  }
}

// Members appear in the order they are added. NaN and infinity become null, because JSON has no
// form for them. Raw and Array insert their text without quoting, and keys are escaped like
// values.
TEST(ZpJson, ObjectsAndArrays) {
  ZpJson j;
  j.Str("event", "sent").Int("count", -3).Int("big", std::numeric_limits<int64_t>::max()).Bool("ok", true);
  j.Bool("team", false).Null("none").Num("ratio", 0.25).Num("nan", std::nan("")).Num("inf", INFINITY);
  j.Raw("items", ZpJson::Array({ZpJson().Str("k", "v").Text(), "1", "[]"})).Raw("empty", ZpJson::Array({}));
  j.Str("key \"q\"", "line\n");
  EXPECT_EQ(
      j.Text(),
      R"({"event":"sent","count":-3,"big":9223372036854775807,"ok":true,"team":false,"none":null,)"
      R"("ratio":0.25,"nan":null,"inf":null,"items":[{"k":"v"},1,[]],"empty":[],"key \"q\"":"line\n"})");
  // An object with no members is written as {}.
  EXPECT_EQ(ZpJson().Text(), "{}");
}

}  // namespace
