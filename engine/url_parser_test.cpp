// The URL parser and the case-insensitive search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corvane.h"
#include "policy_testing.h"
#include "testing/list_builder.h"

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

struct ParseCase {
  const char* text;
  const char* host;
  std::vector<std::string> segments;
  int flags;
};

void ExpectParses(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.result, 1) << c.text;
    EXPECT_STREQ(p.url.host, c.host) << c.text;
    EXPECT_EQ(p.segments(), c.segments) << c.text;
    EXPECT_EQ(p.url.flags, c.flags) << c.text;
  }
}

TEST(UrlParserTest, SplitsHostSegmentsAndFlags) {
  ExpectParses({
      {"ftp://Aa.Bb:8080/a/b.txt?x=1", "AA.BB", {"A", "B.TXT"}, QX_URL_QUERY},
      {"http://aa?x", "AA", {}, 0},
      {"http://aa/", "AA", {}, 0},
      {"http://aa//b", "AA", {"B"}, 0},
      {"http://aa/b/", "AA", {"B"}, 0},
      {"http://aa/%7ejoe/page", "AA", {"~JOE", "PAGE"}, QX_URL_PERSONAL},
      {"http://aa/x/~bob", "AA", {"X", "~BOB"}, QX_URL_PERSONAL},
      {"http://aa/a%7Eb", "AA", {"A~B"}, 0},
      {"http://192.168.001.010/", "192.168.1.10", {}, QX_URL_NUMERIC},
      {"http://1.2.3/", "1.2.3", {}, QX_URL_NUMERIC},
      {"http://010.0.0.0/", "010.0.0.0", {}, QX_URL_NUMERIC},
      {"http://1.0001.2/", "1.01.2", {}, QX_URL_NUMERIC},
      {"http://010.001.02.3", "010.1.2.3", {}, QX_URL_NUMERIC},
      {"http://12345", "12345", {}, QX_URL_NUMERIC},
      {"http://1a.2/", "1A.2", {}, 0},
      {"http://aa.bb./", "AA.BB", {}, 0},
      {"http://./", ".", {}, QX_URL_NUMERIC},
      {"http://user:secret@host/", "HOST", {}, 0},
      {"http://aa b/c", "AA", {"B", "C"}, 0},
      {"http://", "", {}, 0},
      {"HTTP://aa/p?q/r", "AA", {"P"}, QX_URL_QUERY},
      {"NEWS:alt.test.group", "ALT", {"TEST", "GROUP"}, 0},
      {"news:local", "LOCAL", {}, 0},
      {"news:a b:c.d", "A B:C", {"D"}, 0},
  });
}

// Spellings that an origin reads as the plain URL are parsed as that URL.
TEST(UrlParserTest, ReadsTheUrlAsTheOriginDoes) {
  ExpectParses({
      // User-info: the host follows the last "@" of the authority.
      {"http://user@00000onlinecasino.com/", "00000ONLINECASINO.COM", {}, 0},
      {"http://user:pw@casino.example.com:8080/poker", "CASINO.EXAMPLE.COM", {"POKER"}, 0},
      {"http://a@b:c@casino.example.com/", "CASINO.EXAMPLE.COM", {}, 0},
      {"http://u:p@192.0.2.010/", "192.0.2.10", {}, QX_URL_NUMERIC},
      {"http://@host/", "HOST", {}, 0},
      {"http://host@/x", "", {"X"}, 0},
      {"http://host?a@b", "HOST", {}, 0},         // "@" after the authority
      {"http://host/p@q", "HOST", {"P@Q"}, 0},
      {"http://host/x?u@evil.com", "HOST", {"X"}, QX_URL_QUERY},
      // Percent-encoded unreserved characters, in host and path.
      {"http://aa/%67ames/", "AA", {"GAMES"}, 0},
      {"http://aa/%47%41%4d%45%53", "AA", {"GAMES"}, 0},
      {"http://%63asino.example.com/", "CASINO.EXAMPLE.COM", {}, 0},
      {"http://casino%2Eexample%2ecom/", "CASINO.EXAMPLE.COM", {}, 0},
      {"http://%31%39%32.0.2.1/", "192.0.2.1", {}, QX_URL_NUMERIC},
      {"http://aa/%2D%5F%7E%30", "AA", {"-_~0"}, 0},
      // Reserved and other encodings stay as written, and nothing is
      // decoded twice.
      {"http://aa/a%2Fb/c", "AA", {"A%2FB", "C"}, 0},
      {"http://aa/%2567ames", "AA", {"%2567AMES"}, 0},
      {"http://aa/%3Fq", "AA", {"%3FQ"}, 0},
      {"http://aa/%20x/%zz/%4", "AA", {"%20X", "%ZZ", "%4"}, 0},
      {"http://h%40evil.com/", "H%40EVIL.COM", {}, 0},
      // "%7E" at a segment's start still marks a personal page.
      {"http://aa/x/%7Ejoe", "AA", {"X", "~JOE"}, QX_URL_PERSONAL},
      // Empty segments are skipped.
      {"http://aa//games/", "AA", {"GAMES"}, 0},
      {"http://aa/x///y//", "AA", {"X", "Y"}, 0},
      {"http://aa//%7Ejoe", "AA", {"~JOE"}, QX_URL_PERSONAL},
      // A bracketed IPv6 address keeps its colons; the port goes.
      {"http://[2001:db8::1]:8080/x", "[2001:DB8::1]", {"X"}, 0},
      {"http://[::1]/", "[::1]", {}, 0},
      {"http://[::1/", "[", {}, 0},  // unterminated: cut at the first ":"
  });
}

// The 511 characters the parser reads begin after the user-info, so that a
// long user name cannot push the host out of them.
TEST(UrlParserTest, LongUserInfoDoesNotHideTheHost) {
  const std::string user(600, 'u');
  ExpectParses({
      {("http://" + user + "@casino.example.com/poker").c_str(), "CASINO.EXAMPLE.COM", {"POKER"}, 0},
      {("http://" + user + ":" + user + "@casino.example.com:80/").c_str(), "CASINO.EXAMPLE.COM",
       {}, 0},
      // An "@" beyond the authority is not user-info, however far it is.
      {("http://host/" + user + "@x").c_str(), "HOST", {std::string(127, 'U')}, 0},
  });
  // What follows the host is cut as before: 511 characters from the host on.
  const Parsed p = Parse("http://" + user + "@h/" + std::string(600, 'x') + "/y");
  ASSERT_EQ(p.url.segmentCount, 1);
  EXPECT_STREQ(p.url.host, "H");
}

TEST(UrlParserTest, EmptySegmentsDoNotCountTowardsTheTwenty) {
  std::string path;
  for (int i = 0; i < 25; ++i) path += "//s" + std::to_string(i);
  const Parsed p = Parse("http://h" + path);
  ASSERT_EQ(p.url.segmentCount, 20);
  EXPECT_STREQ(p.url.segments[0], "S0");
  EXPECT_STREQ(p.url.segments[19], "S19");
  EXPECT_EQ(Parse("http://h/a//~b").url.tildeIndex, 1);
}

// Categorisation and the site list update read a URL through the parser, so
// the spellings above find what the plain URL finds.
TEST(UrlParserTest, SpellingsOfAListedUrlAreCategorisedAsIt) {
  namespace t = corvane::testkit;
  t::TempDir dir;
  const std::string list = dir.WriteList(
      "control.lst", {t::UrlRecord("http://casino.example.com/poker", t::Categories({7})),
                      t::UrlRecord("http://aa.example.com/games", t::Categories({11}))});
  auto service = t::NewService();
  ASSERT_EQ(QX_LoadControlList(service.get(), nullptr, list.c_str()), QX_OK);
  struct Case {
    const char* url;
    int category;
  } cases[] = {
      {"http://user@casino.example.com/poker", 7},
      {"http://user:pw@casino.example.com:80/poker", 7},
      {"http://casino.example.com//poker/", 7},
      {"http://%63asino.example.com/%70oker", 7},
      {"http://aa.example.com/%67ames/", 11},
      {"http://aa.example.com//games/x", 11},
      {"http://casino.example.com@aa.example.com/games", 11},
  };
  for (const Case& c : cases) {
    auto result = t::NewSet();
    char key[QX_KEY_TEXT_SIZE];
    EXPECT_EQ(QX_CategorizeUrl(service.get(), c.url, result.get(), key, sizeof key - 1),
              QX_CATEGORIZED) << c.url;
    EXPECT_EQ(result->categories, QX_CATEGORY_BIT(c.category)) << c.url;
  }

  // The update stores the key of the plain URL.
  auto request = t::NewSet({11});
  ASSERT_EQ(QX_UpdateSiteList(service.get(), "http://me:pw@site.example.com//%78/", request.get()),
            QX_OK);
  auto result = t::NewSet();
  EXPECT_EQ(QX_CategorizeUrl(service.get(), "http://site.example.com/x", result.get(), nullptr, 0),
            QX_CATEGORIZED);
  EXPECT_EQ(result->categories, QX_CATEGORY_BIT(11));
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

// The parser decodes, cuts and splits in one pass over the text; the limits
// hold at every boundary of that pass.
TEST(UrlParserTest, LimitsHoldWhereTheyMeetEncodingsAndQueries) {
  std::string path;
  for (int i = 0; i < 25; ++i) path += "/" + std::to_string(i);
  const std::string x126(126, 'X');
  ExpectParses({
      // A query after the twentieth segment still counts.
      {("http://h" + path + "?q").c_str(), "H",
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
        "17", "18", "19"},
       QX_URL_QUERY},
      {("http://h/" + std::string(200, 'x') + "?q").c_str(), "H", {x126 + "X"}, QX_URL_QUERY},
      // An encoding cut by the 511-character read stays as written.
      {("http://" + std::string(508, 'h') + "/%41").c_str(), std::string(255, 'H').c_str(), {"%4"},
       0},
      {("http://" + std::string(507, 'h') + "/%41").c_str(), std::string(255, 'H').c_str(), {"A"},
       0},
      // An encoding decoded as the 127th character of a segment, and one
      // beyond it, which is passed over with the rest.
      {("http://h/" + std::string(126, 'x') + "%7eb/y").c_str(), "H", {x126 + "~", "Y"}, 0},
      {("http://h/" + std::string(127, 'x') + "%41/y").c_str(), "H", {x126 + "X", "Y"}, 0},
  });
}

TEST(UrlParserTest, SegmentsOfEveryLengthAroundSixteenCharacterStepsParseAlike) {
  // Plain runs are read sixteen characters at a time while the text and the
  // field have room: segments whose length, stop or encoding falls on every
  // side of a step, and of the 127-character cut, must come out as they do
  // a character at a time, with zeros after each segment's text.
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~{`";
  for (std::size_t length = 1; length <= 140; ++length) {
    for (const char* after : {"/", "?q", "%41z", "%2fz", "", "/tail"}) {
      std::string segment;
      for (std::size_t i = 0; i < length; ++i) segment += alphabet[(i * 7 + length) % alphabet.size()];
      const std::string text = "http://h.example.com/" + segment + after + "/x";
      std::string expected;
      for (char c : segment) expected += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      const std::string tail = after;
      if (tail.rfind("%41", 0) == 0) expected += "AZ";
      if (tail.rfind("%2f", 0) == 0) expected += "%2FZ";
      if (expected.size() > 127) expected.resize(127);
      const Parsed p = Parse(text);
      ASSERT_EQ(p.result, 1) << text;
      ASSERT_GE(p.url.segmentCount, 1) << text;
      EXPECT_EQ(std::string(p.url.segments[0]), expected) << text;
      for (std::size_t i = std::strlen(p.url.segments[0]); i < QX_SEGMENT_SIZE; ++i) {
        ASSERT_EQ(p.url.segments[0][i], '\0') << text << " byte " << i;
      }
      EXPECT_EQ((p.url.flags & QX_URL_QUERY) != 0, tail == "?q") << text;
    }
  }
}

// Host and path are read sixteen characters at a time from wherever the
// text lies in memory: a separator or an encoding at every offset of such a
// step, in the host and in a segment, reads as it does anywhere else. The
// text is put at each offset of an allocation of its own size, so that the
// blocks begin at every place relative to it.
TEST(UrlParserTest, SeparatorsAndEncodingsAtEveryOffsetOfASixteenCharacterStep) {
  struct Case {
    const char* piece;  // put after n characters
    const char* host;   // what the piece adds to the host, or null: it ends the host
    const char* path;   // what it adds to the first segment, or null: it ends the segment
    int flags;          // flags when the piece is in the path
  } cases[] = {
      {"%41", "A", "A", 0},    {"%7e", "~", "~", 0},       {"%2f", "%2F", "%2F", 0},
      {"%4", "%4", "%4", 0},   {"%", "%", "%", 0},          {"a", "A", "A", 0},
      {"{", "{", "{", 0},      {"`", "`", "`", 0},          {"@", nullptr, "@", 0},
      {"?", nullptr, nullptr, QX_URL_QUERY},
  };
  for (const Case& c : cases) {
    for (std::size_t n = 1; n <= 40; ++n) {
      for (std::size_t shift = 0; shift < 16; ++shift) {
        const std::string letters(n, 'x');
        const std::string upper(n, 'X');
        // In the host: "@" moves the host behind it, "?" ends it.
        std::string text = "http://" + letters + c.piece + "z/seg";
        std::vector<char> memory(shift + text.size() + 1);
        std::memcpy(memory.data() + shift, text.c_str(), text.size() + 1);
        QxUrl url;
        std::memset(&url, 0, sizeof url);
        ASSERT_EQ(qxprsurl(&url, memory.data() + shift), 1) << text;
        const std::string piece = c.piece;
        const std::string host = c.host != nullptr       ? upper + c.host + "Z"
                                 : piece == "@"         ? std::string("Z")
                                                        : upper;
        EXPECT_STREQ(url.host, host.c_str()) << text << " at " << shift;
        for (std::size_t i = std::strlen(url.host); i < QX_HOST_SIZE; ++i) {
          ASSERT_EQ(url.host[i], '\0') << text << " byte " << i;
        }
        // In a segment.
        text = "http://h/" + letters + c.piece + "z/y";
        memory.assign(shift + text.size() + 1, '\0');
        std::memcpy(memory.data() + shift, text.c_str(), text.size() + 1);
        std::memset(&url, 0, sizeof url);
        ASSERT_EQ(qxprsurl(&url, memory.data() + shift), 1) << text;
        const std::string segment = c.path != nullptr ? upper + c.path + "Z" : upper;
        ASSERT_GE(url.segmentCount, 1) << text;
        EXPECT_EQ(std::string(url.segments[0]), segment) << text << " at " << shift;
        EXPECT_EQ(url.segmentCount, c.path != nullptr ? 2 : 1) << text;
        EXPECT_EQ(url.flags, c.flags) << text;
        for (std::size_t i = segment.size(); i < QX_SEGMENT_SIZE; ++i) {
          ASSERT_EQ(url.segments[0][i], '\0') << text << " byte " << i;
        }
      }
    }
  }
}

// Where the 511-character read ends in the middle of a step, of a host or
// of a segment, what comes after the cut is not read, whatever it is.
TEST(UrlParserTest, TheCutFallsAnywhereInAStep) {
  struct Case {
    std::size_t hostLength;
    std::size_t segmentLength;
  } cases[] = {{1, 100}, {200, 100}, {250, 300}, {490, 30}, {508, 10}, {509, 10}, {510, 10},
               {511, 10}, {512, 10}};
  for (const Case& c : cases) {
    for (std::size_t extra = 0; extra < 20; ++extra) {
      for (const char* after : {"?q", "/z", "%41", "A"}) {
        std::string path;
        for (std::size_t i = 0; path.size() < c.segmentLength + extra; ++i) path += (i % 9 == 8) ? '/' : 'p';
        const std::string text = "http://" + std::string(c.hostLength, 'h') + "/" + path + after;
        // What the parser sees: 511 characters from the host on.
        const std::string seen = text.substr(7, 511);
        const Parsed p = Parse(text);
        ASSERT_EQ(p.result, 1) << text;
        EXPECT_EQ(std::strlen(p.url.host), std::min<std::size_t>(c.hostLength, 255)) << text;
        std::vector<std::string> expected;
        if (c.hostLength < seen.size()) {
          std::string rest = seen.substr(c.hostLength + 1);
          const std::size_t query = rest.find('?');
          const bool hasQuery = query != std::string::npos;
          if (hasQuery) rest.resize(query);
          std::string segment;
          for (std::size_t i = 0; i <= rest.size(); ++i) {
            if (i == rest.size() || rest[i] == '/') {
              if (!segment.empty() && expected.size() < QX_MAX_SEGMENTS) expected.push_back(segment);
              segment.clear();
            } else if (rest.compare(i, 3, "%41") == 0) {
              segment += 'A';
              i += 2;
            } else {
              segment += (rest[i] >= 'a' && rest[i] <= 'z') ? static_cast<char>(rest[i] - 32) : rest[i];
            }
          }
          for (std::string& s : expected) {
            if (s.size() > 127) s.resize(127);
          }
          EXPECT_EQ((p.url.flags & QX_URL_QUERY) != 0, hasQuery) << text;
        }
        EXPECT_EQ(p.segments(), expected) << text;
      }
    }
  }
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
