// Document properties read from compound files and zipped XML packages,
// including damaged and hostile ones.
#include <sys/stat.h>

#include <random>

#include <gtest/gtest.h>

#include "platform/Tarn.Platform.Documents.h"
#include "platform/Tarn.Platform.Types.h"
#include "support/Tarn.DocumentFixture.h"
#include "support/Tarn.TestSupport.h"

namespace {
using TTexts = std::vector<std::string>;

// 2024-03-05 10:20:30 UTC and 2023-01-02 03:04:05 UTC.
constexpr long long SAVED = 1709634030;
constexpr long long CREATED = 1672628645;

// File times count steps of 100 ns, ten million to the second, so the .250 of a time adds 2500000
// in the tables below.
uint64_t FileTime(long long pSeconds) { return UNIX_EPOCH_AS_FILETIME + uint64_t(pSeconds) * 10000000; }

// Reports a wrong result with EXPECT because the ASSERT macros cannot be used in a function that
// returns a value.
TDocumentProperties ReadDocument(const std::string& pPath, bool pExpectRead = true) {
  TDocumentProperties lProperties;
  EXPECT_EQ(TDocumentInfo::Read(pPath, lProperties), pExpectRead) << pPath;
  return lProperties;
}

// A date of 0 stands for no date, as the rows with unusable dates below expect.
bool IsEmpty(const TDocumentProperties& p) {
  return p.Title.empty() && p.Subject.empty() && p.Comment.empty() && p.LastAuthor.empty() &&
         p.RevisionNumber.empty() && p.ApplicationName.empty() && p.Company.empty() && p.Authors.empty() &&
         p.Keywords.empty() && p.Categories.empty() && p.DateCreated == 0 && p.DateSaved == 0 &&
         !p.PageCount && !p.WordCount;
}

// The creator and keyword lists are split at semicolons with blanks removed, and "&amp;" has to
// come back as "&". The expected values are written out in the "report.docx" row, so change both
// together.
const std::string CORE_ELEMENTS =
    "<dc:title>Quarterly report</dc:title><dc:subject>Sales</dc:subject>"
    "<dc:creator>Ann Author; Bob Writer</dc:creator><cp:keywords>north;south</cp:keywords>"
    "<dc:description>Figures &amp; notes</dc:description><cp:category>Finance</cp:category>"
    "<cp:lastModifiedBy>Carl Saver</cp:lastModifiedBy><cp:revision>7</cp:revision>"
    "<cp:version>2.1</cp:version>"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2023-01-02T03:04:05Z</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-03-05T10:20:30Z</dcterms:modified>";
const std::string APP_ELEMENTS =
    "<Application>Microsoft Office Word</Application><Pages>12</Pages><Words>3456</Words>"
    "<Company>Tarn Ltd</Company><Manager>Dora Boss</Manager>";
// Here dc:creator is the last person to save and meta:initial-creator the author, while in the
// office package dc:creator holds the authors. Each keyword has its own element, and the page and
// word counts are attributes. 11:20:30+01:00 is the same moment as SAVED.
const std::string META_ELEMENTS =
    "<meta:generator>LibreOffice/7.4</meta:generator><dc:title>Field notes</dc:title>"
    "<dc:description>Draft</dc:description><dc:subject>Birds</dc:subject>"
    "<meta:initial-creator>Eve Origin</meta:initial-creator><dc:creator>Fay Editor</dc:creator>"
    "<meta:keyword>owl</meta:keyword><meta:keyword>heron</meta:keyword>"
    "<meta:editing-cycles>3</meta:editing-cycles>"
    "<meta:creation-date>2023-01-02T03:04:05.250</meta:creation-date><dc:date>2024-03-05T11:20:30+01:00</dc:date>"
    "<meta:document-statistic meta:page-count=\"4\" meta:word-count=\"321\" meta:paragraph-count=\"9\"/>";

// Supplies the values that the "budget.doc" row expects. The dates are set in Unix seconds and
// come back as file times; "money; time" comes back as two keywords.
TCompoundFixture CompoundSample() {
  TCompoundFixture lFixture;
  lFixture.Title = "Budget";
  lFixture.Subject = "Plans";
  lFixture.Author = "Gus Planner";
  lFixture.Keywords = "money; time";
  lFixture.Comment = "First cut";
  lFixture.LastAuthor = "Hal Checker";
  lFixture.RevisionNumber = "5";
  lFixture.ApplicationName = "Microsoft Word 8.0";
  lFixture.Category = "Internal";
  lFixture.Company = "Tarn Ltd";
  lFixture.DateCreated = CREATED;
  lFixture.DateSaved = SAVED;
  lFixture.PageCount = 2;
  lFixture.WordCount = 99;
  return lFixture;
}
}  // namespace

TEST(DocumentProperties, EachFormatGivesItsSummaryFields) {
  TTempDir lDir;
  WriteCompoundDocument(lDir / "budget.doc", CompoundSample());
  WriteOfficePackage(lDir / "report.docx", CorePropertiesXml(CORE_ELEMENTS), AppPropertiesXml(APP_ELEMENTS));
  WriteOpenDocument(lDir / "notes.odt", OpenDocumentMetaXml(META_ELEMENTS));

  struct TCase {
    std::string Name;
    std::string Title, Subject, Comment, LastAuthor, Revision, Application, Company, Version;
    TTexts Authors, Keywords, Categories;
    uint64_t Created, Saved;
    std::optional<uint32_t> Pages, Words;
  };
  // All three documents carry the same two moments in their own notations, so the dates can be
  // compared across formats. Of the three, the office package alone has a version, "2.1".
  const TCase CASES[] = {
      {"budget.doc", "Budget", "Plans", "First cut", "Hal Checker", "5", "Microsoft Word 8.0", "Tarn Ltd", "",
       {"Gus Planner"}, {"money", "time"}, {"Internal"}, FileTime(CREATED), FileTime(SAVED), 2, 99},
      {"report.docx", "Quarterly report", "Sales", "Figures & notes", "Carl Saver", "7", "Microsoft Office Word",
       "Tarn Ltd", "2.1", {"Ann Author", "Bob Writer"}, {"north", "south"}, {"Finance"}, FileTime(CREATED),
       FileTime(SAVED), 12, 3456},
      // A time without a zone is UTC; its fraction is kept.
      {"notes.odt", "Field notes", "Birds", "Draft", "Fay Editor", "3", "LibreOffice/7.4", "", "",
       {"Eve Origin"}, {"owl", "heron"}, {}, FileTime(CREATED) + 2500000, FileTime(SAVED), 4, 321},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    TDocumentProperties lRead = ReadDocument(lDir / lCase.Name);
    EXPECT_EQ(lRead.Title, lCase.Title);
    EXPECT_EQ(lRead.Subject, lCase.Subject);
    EXPECT_EQ(lRead.Comment, lCase.Comment);
    EXPECT_EQ(lRead.LastAuthor, lCase.LastAuthor);
    EXPECT_EQ(lRead.RevisionNumber, lCase.Revision);
    EXPECT_EQ(lRead.ApplicationName, lCase.Application);
    EXPECT_EQ(lRead.Company, lCase.Company);
    EXPECT_EQ(lRead.Version, lCase.Version);
    EXPECT_EQ(lRead.Authors, lCase.Authors);
    EXPECT_EQ(lRead.Keywords, lCase.Keywords);
    EXPECT_EQ(lRead.Categories, lCase.Categories);
    EXPECT_EQ(lRead.DateCreated, lCase.Created);
    EXPECT_EQ(lRead.DateSaved, lCase.Saved);
    EXPECT_EQ(lRead.PageCount, lCase.Pages);
    EXPECT_EQ(lRead.WordCount, lCase.Words);
  }
}

TEST(DocumentProperties, DatesOfPackagesInTheirW3CForms) {
  TTempDir lDir;
  struct TCase {
    std::string Text;
    uint64_t Expected;
  };
  // An offset is subtracted to reach UTC: 12:20:30+02:00 is 10:20:30. Missing seconds count as
  // zero, which is 30 less than SAVED, and a date alone means midnight, 10 h 20 min 30 s earlier.
  // Month 13, plain words and moments before 1970 give 0.
  const TCase CASES[] = {
      {"2024-03-05T10:20:30Z", FileTime(SAVED)},
      {"2024-03-05T12:20:30+02:00", FileTime(SAVED)},
      {"2024-03-05T05:20:30-05:00", FileTime(SAVED)},
      {"2024-03-05T10:20:30.5Z", FileTime(SAVED) + 5000000},
      {"2024-03-05T10:20Z", FileTime(SAVED - 30)},
      {"2024-03-05", FileTime(SAVED - 10 * 3600 - 20 * 60 - 30)},
      {"  2024-03-05T10:20:30Z  ", FileTime(SAVED)},
      {"2024-13-05T10:20:30Z", 0},
      {"yesterday", 0},
      {"1969-12-31T23:59:59Z", 0},
      {"", 0},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Text);
    WriteOfficePackage(lDir / "d.docx",
                       CorePropertiesXml("<dcterms:modified>" + lCase.Text + "</dcterms:modified>"), "");
    // ReadDocument expects success by default, so an unusable date leaves the field at 0 without
    // making the whole read fail.
    EXPECT_EQ(ReadDocument(lDir / "d.docx").DateSaved, lCase.Expected);
  }
}

TEST(DocumentProperties, DamagedAndHostileFilesGiveEmptyFields) {
  TTempDir lDir;
  WriteCompoundDocument(lDir / "good.doc", CompoundSample());
  WriteOfficePackage(lDir / "good.docx", CorePropertiesXml(CORE_ELEMENTS), AppPropertiesXml(APP_ELEMENTS));
  WriteOpenDocument(lDir / "good.odt", OpenDocumentMetaXml(META_ELEMENTS));
  // Two cuts are made of each format: one at half the size, and one after 600 bytes, where little
  // more than the beginning is left.
  for (const char* lName : {"doc", "docx", "odt"}) {
    std::string lExtension = lName;
    struct stat lStatus {};
    // The size decides where the copy is cut, so the test cannot go on without it.
    ASSERT_EQ(stat((lDir / ("good." + lExtension)).c_str(), &lStatus), 0);
    WriteTruncatedCopy(lDir / ("good." + lExtension), lDir / ("half." + lExtension), size_t(lStatus.st_size) / 2);
    WriteTruncatedCopy(lDir / ("good." + lExtension), lDir / ("head." + lExtension), 600);
  }
  // The seed is fixed, and the standard defines the sequence of mt19937, so each run gets the same
  // noise and a failure can be repeated.
  std::mt19937 lRandom(12345);
  std::string lNoise(20000, '\0');
  for (char& c : lNoise) c = static_cast<char>(lRandom());
  WriteFile(lDir / "noise.docx", lNoise);
  // The right magic numbers, then noise.
  WriteFile(lDir / "noise.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + lNoise);
  WriteFile(lDir / "noisezip.docx", "PK\x03\x04" + lNoise);
  WriteFile(lDir / "empty.doc", "");
  // Every entity ten times the one before: expanded, the title would be a
  // thousand million "lol"s.
  std::string lBomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  // Nine levels of ten references each make 10^9 copies from a few hundred bytes of markup, so a
  // reader that expands entities would run out of memory or time.
  for (int i = 1; i <= 9; ++i) {
    // The first level refers to the base entity "lol", which has no number; the later ones refer
    // to the level below, as lol3 does to lol2.
    std::string lPrevious = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
    lBomb += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) lBomb += "&" + lPrevious + ";";
    lBomb += "\">";
  }
  lBomb += "]>\n<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>&lol9;</dc:title></cp:coreProperties>";
  // The second part is sound, so its company must still be read although the first part gives
  // nothing.
  WriteOfficePackage(lDir / "bomb.docx", lBomb, AppPropertiesXml(APP_ELEMENTS));
  // A part beyond the cap is not read, however small it packs.
  WriteOfficePackage(lDir / "huge.docx",
                     CorePropertiesXml("<dc:title>Big</dc:title><dc:description>" + std::string(6 << 20, 'x') +
                                       "</dc:description>"),
                     "");
  // The title element is never closed, so its text must not be reported; the sound part beside it
  // still counts.
  WriteOfficePackage(lDir / "badxml.docx", "<cp:coreProperties><dc:title>unclosed", AppPropertiesXml(APP_ELEMENTS));
  // An XML declaration may stand only at the very start, so the first 22 characters of the
  // helper's text are cut off and replaced by a declaration and a DOCTYPE that names an outside
  // DTD. The cut depends on how the helper's text begins.
  WriteOpenDocument(lDir / "external.odt",
                    "<?xml version=\"1.0\"?><!DOCTYPE x SYSTEM \"http://127.0.0.1:9/x.dtd\">" +
                        OpenDocumentMetaXml("<dc:title>Outside</dc:title>").substr(22));
  // A folder can bear a document's name, so the extension alone does not make it readable.
  MakeDirs(lDir / "folder.docx");
  // Nobody writes to this pipe. A plain blocking open for reading would wait for a writer and hang
  // the test.
  ASSERT_EQ(mkfifo((lDir / "pipe.doc").c_str(), 0600), 0);

  struct TCase {
    std::string Name;
    // The expected result of Read: true as soon as one part of the package could be used, even if
    // another one failed.
    bool AnyRead;
    std::string Company;  // what a sound part beside a hostile one still gives
  };
  // "bomb.docx" and "badxml.docx" succeed through their second part. "huge.docx" is given no text
  // for its second part, so skipping the 6 MiB part leaves nothing to read.
  const TCase CASES[] = {
      {"half.doc", false, ""},     {"head.doc", false, ""},      {"half.docx", false, ""},
      {"head.docx", false, ""},    {"half.odt", false, ""},      {"head.odt", false, ""},
      {"noise.docx", false, ""},   {"noise.doc", false, ""},     {"noisezip.docx", false, ""},
      {"empty.doc", false, ""},    {"bomb.docx", true, "Tarn Ltd"}, {"huge.docx", false, ""},
      {"badxml.docx", true, "Tarn Ltd"}, {"external.odt", false, ""}, {"folder.docx", false, ""},
      {"pipe.doc", false, ""},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    TDocumentProperties lRead;
    bool lAnyRead = TDocumentInfo::Read(lDir / lCase.Name, lRead);
    EXPECT_EQ(lAnyRead, lCase.AnyRead);
    // The title must be empty in every row, including those where Read succeeds. The message is
    // cut to 40 characters so that an expanded title cannot flood the output.
    EXPECT_TRUE(lRead.Title.empty()) << lRead.Title.substr(0, 40);
    EXPECT_EQ(lRead.Company, lCase.Company);
    // A successful row has at least its company filled in, so the check for emptiness applies just
    // to the failed ones, which must not leave half-read fields behind.
    if (!lCase.AnyRead) {
      EXPECT_TRUE(IsEmpty(lRead));
    }
  }
}
