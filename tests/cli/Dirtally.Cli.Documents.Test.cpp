// Document properties in the listing: property columns by canonical name,
// authors, last save dates and document versions, and documents that are
// damaged or hostile.
#include <algorithm>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.DocumentFixture.h"
#include "support/Tarn.TestSupport.h"

namespace {
// Runs the command-line program on folders of generated documents and compares its CSV listing,
// exit status and error output with fixed rows. WriteDocuments builds the valid tree that the
// first two tests share, and the second adds cut, random and entity-bomb files beside it.
// HeaderAndSortedLines brings a run's output into a comparable form. The last two tests start from
// files kept in the test data folder: one checks that damaged input adds nothing to the output
// streams, the other takes its expected counts from exiftool.
const std::string BOM = "\xEF\xBB\xBF";
// 2024-03-05 10:20:30 UTC, as the listing's file dates show it: seconds included.
constexpr long long SAVED = 1709634030;
const std::string SAVED_TEXT = TCliTarget::UtcText(SAVED);

// A macro and not a function, because a googletest skip returns from the function it stands in and
// so has to be expanded in the test body itself.
#define SKIP_WITHOUT_DOCUMENT_PROPERTIES() \
  SKIP_ON_WINDOWS_TARGET("Wine's property system has no handlers for document properties")

// The item lines of a run without title, sorted; the header first.
std::vector<std::string> HeaderAndSortedLines(const TRunResult& pResult) {
  std::string lOut = pResult.Out;
  // The mark stands directly before the header's opening quote, so left in place it would make the
  // first line differ from the expected header.
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  std::vector<std::string> lLines = SplitCrLf(lOut);
  // The check for an empty list matters: begin() + 1 is not a valid position in an empty vector.
  // Sorting makes the comparison independent of the order in which the folder is walked.
  if (!lLines.empty()) std::sort(lLines.begin() + 1, lLines.end());
  return lLines;
}

// A tree of one document of each kind, and an ods, which has an author but
// is not among the documents whose author the listing shows.
void WriteDocuments(const TTempDir& pDir) {
  // No company is set here, so the Company field of budget.doc is expected to be empty, as opposed
  // to that of report.docx.
  TCompoundFixture lCompound;
  lCompound.Title = "Budget";
  lCompound.Author = "Gus Planner";
  lCompound.LastAuthor = "Hal Checker";
  lCompound.DateSaved = SAVED;
  WriteCompoundDocument(pDir / "budget.doc", lCompound);
  WriteOfficePackage(pDir / "report.docx",
                     CorePropertiesXml("<dc:title>Quarterly report</dc:title>"
                                       "<dc:creator>Ann Author;Bob Writer</dc:creator>"
                                       "<cp:lastModifiedBy>Carl Saver</cp:lastModifiedBy>"
                                       "<cp:version>2.1</cp:version>"
                                       "<dcterms:modified>2024-03-05T10:20:30Z</dcterms:modified>"),
                     AppPropertiesXml("<Company>Tarn Ltd</Company>"));
  // The two creators differ on purpose: the initial creator is expected as the author and
  // dc:creator as the one who saved last, so a mix-up of the two shows in the rows.
  const std::string lMeta = OpenDocumentMetaXml(
      "<dc:title>Field notes</dc:title><meta:initial-creator>Eve Origin</meta:initial-creator>"
      "<dc:creator>Fay Editor</dc:creator><dc:date>2024-03-05T10:20:30Z</dc:date>");
  WriteOpenDocument(pDir / "notes.odt", lMeta);
  WriteOpenDocument(pDir / "sheet.ods", lMeta);
  WriteFile(pDir / "plain.txt", "text");
}
}  // namespace

TEST(CliDocuments, PropertyColumnsAuthorsLastSaveDatesAndVersions) {
  SKIP_WITHOUT_DOCUMENT_PROPERTIES();
  TTempDir lDir;
  WriteDocuments(lDir);
  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME", "/C",
                                        "System.Title,System.Author,System.Document.LastAuthor,Company", "/AUTHORS",
                                        "/LASTSAVEDATE", "/VERSIONS", "/NOTITLE", TCliTarget::Path(lDir.Path())});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  // The switch columns (version, author, date) come before the /C columns although /C is given
  // first; the /C columns keep their given order. Dates are unquoted, so a missing one leaves two
  // bare commas, while a missing text is "". The row of sheet.ods shows the two author sources
  // apart: the /AUTHORS column is empty, System.Author still gives "Eve Origin". The semicolon in
  // the creator of report.docx comes out as "; ".
  const std::vector<std::string> EXPECTED = {
      "\"Name\",\"File Version\",\"Author\",\"Last Save Date\",\"Title\",\"Authors\",\"Last saved by\",\"Company\"",
      "\"budget.doc\",\"\",\"Gus Planner\"," + SAVED_TEXT + ",\"Budget\",\"Gus Planner\",\"Hal Checker\",\"\"",
      "\"notes.odt\",\"\",\"Eve Origin\"," + SAVED_TEXT + ",\"Field notes\",\"Eve Origin\",\"Fay Editor\",\"\"",
      "\"plain.txt\",\"\",\"\",,\"\",\"\",\"\",\"\"",
      "\"report.docx\",\"2.1\",\"Ann Author; Bob Writer\"," + SAVED_TEXT +
          ",\"Quarterly report\",\"Ann Author; Bob Writer\",\"Carl Saver\",\"Tarn Ltd\"",
      "\"sheet.ods\",\"\",\"\",,\"Field notes\",\"Eve Origin\",\"Fay Editor\",\"\"",
  };
  EXPECT_EQ(HeaderAndSortedLines(lResult), EXPECTED);
}

TEST(CliDocuments, DamagedAndHostileDocumentsLeaveTheirFieldsEmptyAndTheWalkGoesOn) {
  SKIP_WITHOUT_DOCUMENT_PROPERTIES();
  TTempDir lDir;
  WriteDocuments(lDir);
  // The copies need the intact files WriteDocuments has just made. A zip keeps its central
  // directory at the end, so the cut packages lose it, while a cut at 700 still leaves the
  // 512-byte header of a compound file.
  WriteTruncatedCopy(lDir / "budget.doc", lDir / "cut.doc", 700);
  WriteTruncatedCopy(lDir / "report.docx", lDir / "cut.docx", 300);
  WriteTruncatedCopy(lDir / "notes.odt", lDir / "cut.odt", 300);
  // The seed is fixed and the standard defines the generator's sequence, so the noise is the same
  // on each run and a failure can be repeated.
  std::mt19937 lRandom(99);
  std::string lNoise(5000, '\0');
  for (char& c : lNoise) c = static_cast<char>(lRandom());
  for (const char* lName : {"noise.doc", "noise.docx", "noise.odt"}) WriteFile(lDir / lName, lNoise);
  // Nested entities that grow tenfold per level: "a" is 10 characters, "c" is ten times "a" and so
  // 100, and the nine levels from "c" to "k" end at 10^10 characters. Title and creator each refer
  // to "k", so a reader that expanded them in full would need about 20 GB.
  std::string lBomb = "<?xml version=\"1.0\"?><!DOCTYPE b [<!ENTITY a \"aaaaaaaaaa\">";
  std::string lPrevious = "a";
  for (char lName = 'c'; lName <= 'k'; ++lName) {
    lBomb += std::string("<!ENTITY ") + lName + " \"";
    for (int i = 0; i < 10; ++i) lBomb += "&" + lPrevious + ";";
    lBomb += "\">";
    lPrevious = std::string(1, lName);
  }
  lBomb += "]><cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>&k;</dc:title><dc:creator>&k;</dc:creator>"
           "</cp:coreProperties>";
  // Only the core properties hold the bomb. The application properties are valid, and the expected
  // row still shows their company: one bad part must not cost the fields of another.
  WriteOfficePackage(lDir / "bomb.docx", lBomb, AppPropertiesXml("<Company>Tarn Ltd</Company>"));

  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME", "/C", "System.Title,System.Company", "/AUTHORS",
                                        "/LASTSAVEDATE", "/NOTITLE", TCliTarget::Path(lDir.Path())});
  // Unreadable properties do not count as failed items, so the status stays 0.
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  // Nothing but the byte-order mark of a redirected stream.
  EXPECT_EQ(lResult.Err.starts_with(BOM) ? lResult.Err.substr(BOM.size()) : lResult.Err, "");
  // Rows are in byte order of the whole line, quotes included: "cut.doc" precedes "cut.docx"
  // because the closing quote sorts before the x.
  const std::vector<std::string> EXPECTED = {
      "\"Name\",\"Author\",\"Last Save Date\",\"Title\",\"Company\"",
      "\"bomb.docx\",\"\",,\"\",\"Tarn Ltd\"",
      "\"budget.doc\",\"Gus Planner\"," + SAVED_TEXT + ",\"Budget\",\"\"",
      "\"cut.doc\",\"\",,\"\",\"\"",
      "\"cut.docx\",\"\",,\"\",\"\"",
      "\"cut.odt\",\"\",,\"\",\"\"",
      "\"noise.doc\",\"\",,\"\",\"\"",
      "\"noise.docx\",\"\",,\"\",\"\"",
      "\"noise.odt\",\"\",,\"\",\"\"",
      "\"notes.odt\",\"Eve Origin\"," + SAVED_TEXT + ",\"Field notes\",\"\"",
      "\"plain.txt\",\"\",,\"\",\"\"",
      "\"report.docx\",\"Ann Author; Bob Writer\"," + SAVED_TEXT + ",\"Quarterly report\",\"Tarn Ltd\"",
      "\"sheet.ods\",\"\",,\"Field notes\",\"\"",
  };
  EXPECT_EQ(HeaderAndSortedLines(lResult), EXPECTED);
}

TEST(CliDocuments, DamagedFilesOfEveryReaderLeaveBothStreamsToTheProgram) {
  SKIP_WITHOUT_DOCUMENT_PROPERTIES();
  TTempDir lDir;
  // One changed byte in a valid workbook made the compound-file library dump
  // memory on standard output; the rest claim a format and then break it.
  const std::string lDamaged = ReadText(std::string(DIRTALLY_TEST_DATA) + "/damaged-1byte.xls");
  // An empty file would also give one quoted row, and the test would pass without having tried the
  // damaged workbook.
  ASSERT_FALSE(lDamaged.empty());
  WriteFile(lDir / "damaged.xls", lDamaged);
  std::string lNoise(3000, '\0');
  std::mt19937 lRandom(7);
  for (char& c : lNoise) c = static_cast<char>(lRandom());
  // The explicit lengths keep the zero bytes, at which a plain literal would end. Two literals are
  // split after a hex escape because the letter that follows, E or f, is itself a hex digit and
  // would be read as part of the escape.
  const std::pair<const char*, std::string> HEADS[] = {
      {"a.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)},
      {"b.docx", std::string("PK\x03\x04", 4)},
      {"c.pdf", "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R"},
      {"d.jpg", std::string("\xFF\xD8\xFF\xE1\x00\x40" "Exif\0\0MM\0*", 16)},
      {"e.mp3", std::string("ID3\x03\x00\x00\x00\x00\x10\x00", 10)},
      {"f.mp4", std::string("\0\0\0\x18" "ftypisom", 12)},
      {"g.ogg", "OggS"},
      {"h.exe", "MZ"},
      {"i.png", std::string("\x89PNG\r\n\x1A\n", 8)},
  };
  for (const auto& [lName, lHead] : HEADS) WriteFile(lDir / lName, lHead + lNoise);
  TRunResult lResult = TCliTarget::Run(
      {"/NOHEADER", "/USECOLUMNS", "NAME", "/C",
       "System.Title,System.Author,System.Company,System.Document.PageCount,System.Photo.DateTaken,"
       "System.Image.Dimensions,System.Music.Artist,System.Media.Duration,System.Audio.EncodingBitrate,"
       "System.Video.FrameWidth,System.FileVersion",
       lDir.Path()});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(lResult.Err, "");
  // Fatal, since the next step cuts the mark off by its length without looking, and substr throws
  // if the output is shorter than that.
  ASSERT_TRUE(lResult.Out.starts_with(BOM)) << lResult.Out.substr(0, 200);
  // Every line is one of the program's: a quoted name and its fields.
  const std::vector<std::string> lLines = SplitCrLf(lResult.Out.substr(BOM.size()));
  // Nine heads and damaged.xls make ten lines; text that a library printed itself would raise the
  // count or fail the quote check below.
  EXPECT_EQ(lLines.size(), std::size(HEADS) + 1) << lResult.Out;
  for (const std::string& lLine : lLines) EXPECT_TRUE(lLine.starts_with("\"")) << lLine;
}

// A .doc that LibreOffice wrote (made once and kept with the tests, since
// LibreOffice is too large a test dependency) keeps its counts only in the
// document properties its FIB locates: they are those exiftool reads.
TEST(CliDocuments, CountsOfWordDocumentsAreThoseExiftoolReads) {
  SKIP_WITHOUT_DOCUMENT_PROPERTIES();
  TTempDir lDir;
  const std::string lDocument = ReadText(std::string(DIRTALLY_TEST_DATA) + "/counts-libreoffice.doc");
  ASSERT_FALSE(lDocument.empty());
  WriteFile(lDir / "counts.doc", lDocument);
  // With -s3 exiftool prints bare values, one to a line, and with -f a "-" for a tag it does not
  // find. Without -f a missing tag would have no line, and the values after it would move into the
  // wrong columns.
  TRunResult lTool = RunProgram("exiftool", {"-s3", "-f", "-Pages", "-Words", "-Characters", "-Paragraphs", "-Lines",
                                             lDir / "counts.doc"});
  EXPECT_EQ(lTool.ExitStatus, 0) << "exiftool (libimage-exiftool-perl): " << lTool.Err;
  std::string lExpected = "\"counts.doc\"";
  std::istringstream lValues(lTool.Out);
  // Builds the expected row in the order of the tags, which must match the order of the /C columns
  // below: a line "3" adds ,"3" and a line "-" adds an empty quoted field.
  for (std::string lValue; std::getline(lValues, lValue);) lExpected += ",\"" + (lValue == "-" ? "" : lValue) + "\"";
  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME", "/C",
                                        "System.Document.PageCount,System.Document.WordCount,"
                                        "System.Document.CharacterCount,System.Document.ParagraphCount,"
                                        "System.Document.LineCount",
                                        "/NOTITLE", TCliTarget::Path(lDir.Path())});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  // The parentheses around the vector are needed: the preprocessor would otherwise split the
  // macro's arguments at the comma inside the braces.
  EXPECT_EQ(HeaderAndSortedLines(lResult),
            (std::vector<std::string>{"\"Name\",\"Pages\",\"Word count\",\"Character count\",\"Paragraph count\",\"Lines\"",
                                      lExpected}));
}
