/*
 * Table-driven checks of StrToIntDef and StrToBoolDef, where each case pairs an input text with
 * the expected result and the text is streamed into the failure message so a failing case names
 * itself.
 */
#include "foundation/ZpTextConvert.h"

#include <gtest/gtest.h>

TEST(ZpTextConvert, IntegersWithDefault) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Surrounding spaces and a single sign are accepted, but empty text, trailing junk, decimals,
  // 2147483648 (one past the int32 maximum), a lone sign and a doubled sign all give the default
  // 99.
  for (const Case& c : {Case{"42", 42}, Case{" -7 ", -7}, Case{"+3", 3}, Case{"", 99}, Case{"abc", 99},
                        Case{"12ab", 99}, Case{"1.5", 99}, Case{"2147483647", 2147483647},
                        Case{"2147483648", 99}, Case{"+", 99}, Case{"--1", 99}})
    EXPECT_EQ(StrToIntDef(c.text, 99), c.expected) << '"' << c.text << '"';
}

TEST(ZpTextConvert, FlagsWithDefault) {
  struct Case {
    const char* text;
    bool def;
    bool expected;
  };
  // Empty text gives `def`, "2.5" reads as true, and "yes", "nan" and "1x" fall back to `def` in
  // these cases.
  for (const Case& c :
       {Case{"TRUE", false, true}, Case{"False", true, false}, Case{"1", false, true}, Case{"0", true, false},
        Case{"2.5", false, true}, Case{"", true, true}, Case{"", false, false}, Case{"yes", false, false},
        Case{"nan", false, false}, Case{"1x", true, true}})
    EXPECT_EQ(StrToBoolDef(c.text, c.def), c.expected) << '"' << c.text << '"';
}
