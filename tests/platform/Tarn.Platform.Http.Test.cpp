// The WebDAV path rules of the platform layer and the FTP listing lines;
// no server is asked.
#include "platform/Tarn.Platform.Http.h"

#include <gtest/gtest.h>

namespace {
TEST(WebDavPaths, WhichPathsAreWebDavPaths) {
  struct TCase {
    const char* Path;
    bool IsWebDav;
    bool IsUnc;
  };
  // A port alone or SSL after the "@" marks the server; an empty mark, an empty host or the
  // six-digit 123456 does not. DavWWWRoot counts in any case when it directly follows the server
  // of a path with two leading separators; behind a single slash or a drive letter it is an
  // ordinary folder. URLs are WebDAV paths but not UNC paths.
  constexpr TCase CASES[] = {
      {"http://server/x", true, false},     {"HTTPS://server/", true, false},
      {"//server@SSL/dav", true, true},     {"\\\\server@ssl\\dav", true, true},
      {"//server@8080/dav", true, true},    {"//server@SSL@8443/", true, true},
      {"//server@123456/dav", false, false}, {"//server@/dav", false, false},
      {"//@SSL/dav", false, false},          {"//server/DavWWWRoot", true, true},
      {"//server/davwwwroot/x", true, true}, {"//server/share/DavWWWRoot2", false, false},
      {"//server/share", false, false},      {"/srv/DavWWWRoot/x", false, false},
      {"C:\\DavWWWRoot\\x", false, false},   {"ftp://server/", false, false},
  };
  for (const TCase& lCase : CASES) {
    EXPECT_EQ(TWebDavPaths::IsWebDavPath(lCase.Path), lCase.IsWebDav) << lCase.Path;
    EXPECT_EQ(TWebDavPaths::IsWebDavUncPath(lCase.Path), lCase.IsUnc) << lCase.Path;
  }
}

TEST(WebDavPaths, UncPathsBecomeUrls) {
  struct TCase {
    const char* Unc;
    const char* Url;
    const char* Host;
  };
  // SSL selects https, a port is carried over even if it is 80, and DavWWWRoot is dropped. In the
  // IPv6 rows dashes stand for colons and "s" for the zone mark: fe80--1seth0 gives the host
  // fe80::1%eth0, while the URL puts it in brackets and writes the "%" as %25.
  constexpr TCase CASES[] = {
      {"//server@SSL/share/dir", "https://server/share/dir", "server"},
      {"//server@8080/DavWWWRoot/", "http://server:8080/", "server"},
      {"//server@8080/DavWWWRoot", "http://server:8080/", "server"},
      {"\\\\server@SSL@8443\\a b\\\xC3\xA9", "https://server:8443/a%20b/%C3%A9", "server"},
      {"//server/DavWWWRoot/dir/", "http://server/dir/", "server"},
      {"//server@80/a#b?c%d", "http://server:80/a%23b%3Fc%25d", "server"},
      {"//--1.ipv6-literal.net@8080/x/", "http://[::1]:8080/x/", "::1"},
      {"//fe80--1seth0.ipv6-literal.net@SSL/DavWWWRoot/", "https://[fe80::1%25eth0]/", "fe80::1%eth0"},
  };
  for (const TCase& lCase : CASES) {
    std::string lUrl, lHost;
    ASSERT_TRUE(TWebDavPaths::UncToUrl(lCase.Unc, lUrl, lHost)) << lCase.Unc;
    EXPECT_EQ(lUrl, lCase.Url) << lCase.Unc;
    EXPECT_EQ(lHost, lCase.Host) << lCase.Unc;
  }
  std::string lUrl, lHost;
  EXPECT_FALSE(TWebDavPaths::UncToUrl("//server/share", lUrl, lHost));
  // Malformed escapes stay as text: "zz" is not hex, and "%4" lacks its second digit.
  EXPECT_EQ(TWebDavPaths::PercentDecode("a%20b%C3%A9%zz%4"), "a b\xC3\xA9%zz%4");
}

TEST(FtpListing, ListLinesGiveEntries) {
  // 2026-12-15 12:00:00 UTC
  constexpr std::time_t NOW = 1797336000;
  struct TCase {
    const char* Line;
    const char* Name;  // nullptr: no entry
    bool Folder;
    int64_t Size;
    int64_t Seconds;
    TAttributes Attributes;
  };
  // Times are read as UTC. "Dec 15 11:20" lies 40 minutes before NOW and keeps its year, while
  // "Dec 31 23:59" falls in 2025. In the DOS style 12:05AM is five minutes past midnight, so
  // 1699920000 + 300. Folders report size 0 even if the line says 4096, a link's name ends before
  // " -> ", and a second blank after the year belongs to the name.
  constexpr TCase CASES[] = {
      {"-rw-r--r--   1 root     root            5 Nov 14  2023 a b.txt\r", "a b.txt", false, 5, 1699920000, 0},
      {"drwxr-xr-x   2 root     root         4096 Dec 15 11:20 sub", "sub", true, 0, 1797333600, 0x10},
      // A date without a year that would lie ahead belongs to last year.
      {"-rw-r--r-- 1 u g 7 Dec 31 23:59 old", "old", false, 7, 1767225540, 0},
      {"lrwxrwxrwx 1 u g 7 Nov 14  2023 ln -> a b.txt", "ln", false, 7, 1699920000, 0x400},
      {"-rw-r--r-- 1 owner 9 Nov 14  2023 no group", "no group", false, 9, 1699920000, 0},
      {"-rw-r--r-- 1 u g 1 Nov 14  2023 .profile", ".profile", false, 1, 1699920000, 0x2},
      {"-rw-r--r-- 1 u g 3 Nov 14  2023  leading blank", " leading blank", false, 3, 1699920000, 0},
      {"11-14-23  10:13PM       <DIR>          Folder", "Folder", true, 0, 1700000000 - 20, 0x10},
      {"11-14-2023  12:05AM              1234 my file.txt", "my file.txt", false, 1234, 1699920300, 0},
      {"drwxr-xr-x 2 u g 4096 Nov 14  2023 ..", nullptr, false, 0, 0, 0},
      {"total 12", nullptr, false, 0, 0, 0},
      {"", nullptr, false, 0, 0, 0},
      {"-rw-r--r-- 1 u g 5 Foo 14  2023 x", nullptr, false, 0, 0, 0},
  };
  for (const TCase& lCase : CASES) {
    TFindData lEntry;
    const bool lParsed = TFtp::ParseListLine(lCase.Line, NOW, lEntry);
    // Rows without a name expect a refusal, and their other columns are fillers, so the loop moves
    // on before comparing them.
    if (lCase.Name == nullptr) {
      EXPECT_FALSE(lParsed) << lCase.Line;
      continue;
    }
    ASSERT_TRUE(lParsed) << lCase.Line;
    EXPECT_EQ(lEntry.Name, lCase.Name) << lCase.Line;
    EXPECT_EQ(lEntry.Status.Kind == TEntryKind::ekFolder, lCase.Folder) << lCase.Line;
    EXPECT_EQ(lEntry.Status.Size, lCase.Size) << lCase.Line;
    EXPECT_EQ(lEntry.Status.LastWriteTime, UnixTimeToFileTime(lCase.Seconds, 0)) << lCase.Line;
    EXPECT_EQ(lEntry.Status.Attributes, lCase.Attributes) << lCase.Line;
  }
}
}  // namespace
