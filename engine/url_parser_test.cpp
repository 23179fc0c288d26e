// The URL parser and the case-insensitive search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corvane.h"

namespace {

struct Parsed {
  int result;
  QxUrl url;
  std::vector<std::string> segments() const {
    std::vector<std::string> out;
    for (int i = 0; i < url.segmentCount; ++i) out.emplace_back(url.segments[i]);
    return out;
  }
};

Parsed Parse(const std::string& text) {
  Parsed parsed;
  std::memset(&parsed.url, 0, sizeof(parsed.url));
  parsed.result = qxprsurl(&parsed.url, text.c_str());
  return parsed;
}

TEST(UrlParserTest, SplitsHostSegmentsAndFlags) {
  struct Case {
    const char* text;
    const char* host;
    std::vector<std::string> segments;
    int flags;
  } cases[] = {
      {"ftp://Aa.Bb:8080/a/b.txt?x=1", "AA.BB", {"A", "B.TXT"}, QX_URL_QUERY},
      {"http://aa?x", "AA", {}, 0},
      {"http://aa/", "AA", {}, 0},
      {"http://aa//b", "AA", {"", "B"}, 0},
      {"http://aa/b/", "AA", {"B"}, 0},
      {"http://aa/%7ejoe/page", "AA", {"~JOE", "PAGE"}, QX_URL_PERSONAL},
      {"http://aa/x/~bob", "AA", {"X", "~BOB"}, QX_URL_PERSONAL},
      {"http://aa/a%7Eb", "AA", {"A%7EB"}, 0},
      {"http://192.168.001.010/", "192.168.1.10", {}, QX_URL_NUMERIC},
      {"http://1.2.3/", "1.2.3", {}, QX_URL_NUMERIC},
      {"http://010.0.0.0/", "010.0.0.0", {}, QX_URL_NUMERIC},
      {"http://1.0001.2/", "1.01.2", {}, QX_URL_NUMERIC},
      {"http://010.001.02.3", "010.1.2.3", {}, QX_URL_NUMERIC},
      {"http://12345", "12345", {}, QX_URL_NUMERIC},
      {"http://1a.2/", "1A.2", {}, 0},
      {"http://aa.bb./", "AA.BB", {}, 0},
      {"http://./", ".", {}, QX_URL_NUMERIC},
      {"http://user:secret@host/", "USER", {}, 0},
      {"http://aa b/c", "AA", {"B", "C"}, 0},
      {"http://", "", {}, 0},
      {"HTTP://aa/p?q/r", "AA", {"P"}, QX_URL_QUERY},
      {"NEWS:alt.test.group", "ALT", {"TEST", "GROUP"}, 0},
      {"news:local", "LOCAL", {}, 0},
      {"news:a b:c.d", "A B:C", {"D"}, 0},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.result, 1) << c.text;
    EXPECT_STREQ(p.url.host, c.host) << c.text;
    EXPECT_EQ(p.segments(), c.segments) << c.text;
    EXPECT_EQ(p.url.flags, c.flags) << c.text;
  }
}

TEST(UrlParserTest, TildeIndexIsTheLastPersonalSegment) {
  const Parsed p = Parse("http://h/~a/b/~c/d");
  EXPECT_EQ(p.url.flags, QX_URL_PERSONAL);
  EXPECT_EQ(p.url.tildeIndex, 2);
}

TEST(UrlParserTest, TextOfNeitherFormIsRefused) {
  for (const char* text : {"", "www.example.com", "mailto:x@y", "new:x", "http:/x"}) {
    QxUrl url;
    std::memset(&url, 0x55, sizeof(url));
    EXPECT_EQ(qxprsurl(&url, text), 0) << text;
    EXPECT_EQ(url.segmentCount, 0) << text;
    EXPECT_EQ(url.host[0], '\0') << text;
    EXPECT_EQ(url.flags, 0) << text;
  }
}

TEST(UrlParserTest, OverLongPartsAreCutToTheirFields) {
  std::string path;
  for (int i = 0; i < 25; ++i) path += "/s" + std::to_string(i);
  Parsed p = Parse("http://h" + path);
  ASSERT_EQ(p.url.segmentCount, 20);
  EXPECT_STREQ(p.url.segments[19], "S19");

  p = Parse("http://h/" + std::string(200, 'x') + "/y");
  ASSERT_EQ(p.url.segmentCount, 2);
  EXPECT_EQ(std::string(p.url.segments[0]), std::string(127, 'X'));
  EXPECT_STREQ(p.url.segments[1], "Y");

  // Only 511 characters after "://" are seen at all.
  p = Parse("http://h/" + std::string(600, 'x') + "/y");
  ASSERT_EQ(p.url.segmentCount, 1);
}

TEST(UrlParserTest, LongHostIsCutTo255AndLeavesTheOtherFieldsIntact) {
  for (std::size_t length : {255u, 256u, 400u, 511u, 700u}) {
    Parsed p = Parse("http://" + std::string(length, 'h') + "/seg");
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(std::strlen(p.url.host), std::min<std::size_t>(length, 255)) << length;
    EXPECT_EQ(p.url.host[255], '\0');
    // A host of 511 or more characters leaves no room for the path.
    EXPECT_EQ(p.url.segmentCount, length < 511 ? 1 : 0) << length;
    if (length < 511) {
      EXPECT_STREQ(p.url.segments[0], "SEG");
    }
    EXPECT_EQ(p.url.matchedLevel, 0);
    EXPECT_EQ(p.url.categories, 0u);
  }
}

TEST(UrlParserTest, ParsingLeavesTheMatchFieldsAlone) {
  QxUrl url;
  std::memset(&url, 0, sizeof(url));
  url.kind = 3;
  url.categories = 0x40;
  url.markFlags = 1;
  url.matchedLevel = 2;
  ASSERT_EQ(qxprsurl(&url, "http://a/b"), 1);
  EXPECT_EQ(url.kind, 3);
  EXPECT_EQ(url.categories, 0x40u);
  EXPECT_EQ(url.markFlags, 1u);
  EXPECT_EQ(url.matchedLevel, 2);
}

TEST(UrlParserTest, StristrFindsWithoutRegardToCase) {
  const char* text = "Hello World";
  struct Case {
    const char* find;
    int offset;  // -1: not found
  } cases[] = {{"WORLD", 6}, {"", 0}, {"hello", 0}, {"o w", 4}, {"worlds", -1}, {"xyz", -1}, {"D", 10}};
  for (const Case& c : cases) {
    const char* found = stristr(text, c.find);
    if (c.offset < 0) {
      EXPECT_EQ(found, nullptr) << c.find;
    } else {
      EXPECT_EQ(found, text + c.offset) << c.find;
    }
  }
  EXPECT_EQ(stristr("", "a"), nullptr);
}

}  // namespace
