#include "app/Dirtally.StatusLine.h"

#include <gtest/gtest.h>

#include <utf8proc.h>

#include "support/Tarn.LocaleSupport.h"

namespace {
// The columns a text takes on a terminal, counted apart from the code.
int TerminalWidth(const std::string& pText) {
  int lColumns = 0;
  const auto* lBytes = reinterpret_cast<const utf8proc_uint8_t*>(pText.data());
  for (utf8proc_ssize_t lAt = 0; lAt < static_cast<utf8proc_ssize_t>(pText.size());) {
    utf8proc_int32_t lCode;
    utf8proc_ssize_t lLength = utf8proc_iterate(lBytes + lAt, static_cast<utf8proc_ssize_t>(pText.size()) - lAt, &lCode);
    EXPECT_GT(lLength, 0) << "not UTF-8: " << pText;
    if (lLength <= 0) return -1;
    lColumns += utf8proc_charwidth(lCode);
    lAt += lLength;
  }
  return lColumns;
}

TStatusCounts Counts(const std::string& pFolder, bool pDigests = false) {
  TStatusCounts lCounts;
  lCounts.Files = 1234567;
  lCounts.Folders = 890;
  lCounts.DigestBytesShown = pDigests;
  lCounts.DigestBytes = 3 * 1024 * 1024 + 512 * 1024;
  lCounts.LinesPerSecond = 4321;
  lCounts.ElapsedMilliseconds = ((2 * 60 + 3) * 60 + 4) * 1000 + 999;
  lCounts.Folder = pFolder;
  return lCounts;
}
}  // namespace

TEST(StatusLineText, ShowsTheCountsAndFitsTheFolderIntoTheTerminal) {
  TPinnedLocale lLocale("C");
  const std::string lLong = "/srv/archive/" + std::string(120, 'm') + "/the-end";
  struct TCase {
    std::string Folder;
    int Columns;
    bool Digests;
    std::string Expected;  // the whole text, or, ending in "*", its start
  } CASES[] = {
      {"/srv/data", 120, false, "1234567 files  890 folders  4321 lines/s  2:03:04  /srv/data"},
      {"/srv/data", 120, true, "1234567 files  890 folders  3.5 MiB read  4321 lines/s  2:03:04  /srv/data"},
      // Control characters in a name are shown, not obeyed; a tab or line
      // break would move the line.
      {"/srv/e\x1b[2J\tx\r\ny", 120, false,
       "1234567 files  890 folders  4321 lines/s  2:03:04  /srv/e\\x1B[2J\\x09x\\x0D\\x0Ay"},
      // Too long: its start and end stay, the middle gives way.
      {lLong, 80, false, "1234567 files  890 folders  4321 lines/s  2:03:04  /srv/archive/\xE2\x80\xA6mmmmmm/the-end"},
      // Wide characters take two columns each.
      {"/srv/" + std::string(40 * 3, ' '), 70, false, "1234567 files  890 folders  4321 lines/s  2:03:04  /srv/\xE6\x96\x87\xE2\x80\xA6*"},
      // No room for a folder worth reading: the counts alone.
      {lLong, 56, false, "1234567 files  890 folders  4321 lines/s  2:03:04"},
      // A terminal narrower than the counts: they are cut.
      {lLong, 20, false, "1234567 files  890 "},
  };
  // Forty CJK ideographs (three bytes, two columns each).
  for (size_t i = 0; i < 40; ++i) CASES[4].Folder.replace(5 + i * 3, 3, "\xE6\x96\x87");
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Folder + " in " + std::to_string(lCase.Columns));
    int lShown = -1;
    const std::string lText = TStatusLine::Text(Counts(lCase.Folder, lCase.Digests), lCase.Columns, lShown);
    if (lCase.Expected.ends_with('*')) {
      EXPECT_TRUE(lText.starts_with(lCase.Expected.substr(0, lCase.Expected.size() - 1))) << lText;
    } else {
      EXPECT_EQ(lText, lCase.Expected);
    }
    // The last column stays free, so the terminal never wraps the line.
    EXPECT_EQ(lShown, TerminalWidth(lText));
    EXPECT_LT(lShown, lCase.Columns);
    if (lCase.Folder == lLong && lCase.Columns == 80) {
      EXPECT_EQ(lShown, 79);
    }
  }
}
