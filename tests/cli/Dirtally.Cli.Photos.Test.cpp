// Picture and PDF properties in the listing: the Exif data and size of
// photos, the document information of PDFs, and damaged or hostile files of
// both kinds.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.DocumentFixture.h"
#include "support/Tarn.PictureFixtures.h"
#include "support/Tarn.ZipFixtures.h"
#include "support/Tarn.TestSupport.h"

namespace {
// Builds small photos, PDFs and deliberately broken files in a temporary folder, runs the listing
// over it and compares the CSV it writes with expected lines. The fixtures carry known Exif and
// Info values, so most expectations are fixed texts; the date and HEIC tests take theirs from
// exiftool and pdfinfo instead. Output passes through the helpers that drop the byte-order mark
// and sort the rows, because the tests do not rely on the order in which files are listed. Error
// output is mostly compared with an empty text, so a stray complaint about a bad file fails a test
// as well.
const std::string BOM = "\xEF\xBB\xBF";

// Each test here starts with this, before a file is made or an outside tool is run.
#define SKIP_WITHOUT_PICTURE_PROPERTIES() \
  SKIP_ON_WINDOWS_TARGET("Wine's property system has no handlers for pictures or PDFs")

// Sorting starts behind the first line, so the header stays on top while the rows get a fixed
// order. The sort goes by bytes, and the rows expected by the callers must be written in that
// order: "cut.jpg" before "cut.pdf", and both before "loop.pdf".
std::vector<std::string> HeaderAndSortedLines(const TRunResult& pResult) {
  std::string lOut = pResult.Out;
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  std::vector<std::string> lLines = SplitCrLf(lOut);
  // Empty output has no header to step over; begin() + 1 would then lie beyond the end.
  if (!lLines.empty()) std::sort(lLines.begin() + 1, lLines.end());
  return lLines;
}

// Text without the mark comes back unchanged, so an error output that is empty and one that holds
// only the mark both compare equal to "".
std::string WithoutBom(const std::string& pText) {
  return pText.starts_with(BOM) ? pText.substr(BOM.size()) : pText;
}

// The CRC-32 that PNG uses, one bit at a time with the reflected polynomial: it starts with all
// bits set and is inverted at the end.
uint32_t Crc32(const std::string& pBytes) {
  uint32_t lCrc = 0xFFFFFFFF;
  for (unsigned char lByte : pBytes) {
    lCrc ^= lByte;
    // 0 - (lCrc & 1) is a mask without a branch: all ones when the lowest bit is set, so the
    // polynomial is mixed in, and zero otherwise.
    for (int i = 0; i < 8; ++i) lCrc = (lCrc >> 1) ^ (0xEDB88320 & (0 - (lCrc & 1)));
  }
  return ~lCrc;
}

// PNG stores its numbers with the highest byte first: 3 becomes the bytes 00 00 00 03, whatever
// the byte order of the machine.
std::string BigEndian(uint32_t pValue) {
  return {char(pValue >> 24), char(pValue >> 16), char(pValue >> 8), char(pValue)};
}

// The length counts the data alone, while the checksum covers type and data but not the length. An
// empty chunk thus still has 12 bytes: length, type and checksum.
std::string PngChunk(const std::string& pType, const std::string& pData) {
  return BigEndian(uint32_t(pData.size())) + pType + pData + BigEndian(Crc32(pType + pData));
}

// A PNG of 3 x 2 pixels with 8-bit RGBA samples; its pixel data are never read.
std::string TinyPng() {
  // Width, height, then 8 bits per sample and colour type 6 (RGBA), followed by compression,
  // filter and interlace methods of 0. Four samples of 8 bits are the bit depth of 32 that the
  // listing must show.
  const std::string lHeader = BigEndian(3) + BigEndian(2) + std::string{8, 6, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", lHeader) + PngChunk("IDAT", "") +
         PngChunk("IEND", "");
}

// The photo's Exif data, written by exiv2 into pPath.
void WriteExif(const std::string& pPath) {
  // The file must already be a valid picture, as exiv2 recognises the format by its content;
  // callers write the JPEG first.
  auto lImage = Exiv2::ImageFactory::open(pPath);
  lImage->readMetadata();
  Exiv2::ExifData& lExif = lImage->exifData();
  lExif["Exif.Image.Make"] = "Tarn Optics";
  lExif["Exif.Image.Model"] = "TX-100";
  lExif["Exif.Image.Orientation"] = uint16_t(6);
  lExif["Exif.Photo.DateTimeOriginal"] = "2023:07:14 09:30:05";
  lExif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
  lExif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
  lExif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
  lExif["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
  lExif["Exif.Photo.Flash"] = uint16_t(16);
  lExif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
  lExif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
  // Each coordinate is three rationals: degrees, minutes and seconds. 33/1 51/1 2442/100 is 33 +
  // 51/60 + 24.42/3600 = 33.856783, and the reference "S" makes it negative in the listing. 151/1
  // 12/1 556/10 gives 151.215444, positive for "E".
  for (const auto& [lKey, lValue] : {std::pair{"Exif.GPSInfo.GPSLatitude", "33/1 51/1 2442/100"},
                                     std::pair{"Exif.GPSInfo.GPSLongitude", "151/1 12/1 556/10"}}) {
    Exiv2::Value::AutoPtr lRationals = Exiv2::Value::create(Exiv2::unsignedRational);
    lRationals->read(lValue);
    lExif.add(Exiv2::ExifKey(lKey), lRationals.get());
  }
  // Until this call the values exist only in memory; the file on disk is changed here.
  lImage->writeMetadata();
}

// The two dates differ in their zone on purpose: the first is UTC, the second is 11:12:13 at one
// hour ahead of UTC and must be shown as 10:12:13. Author has its names parted by a semicolon and
// Keywords by a comma, yet both are listed with "; ".
const std::string REPORT_INFO =
    "<< /Title (Harbour survey) /Author (Ann Author; Bob Writer) /Subject (Tides) /Keywords (sea, tide) "
    "/Creator (Tarn Writer) /Producer (Tarn PDF) /CreationDate (D:20240305102030Z) "
    "/ModDate (D:20240306111213+01'00') >>";

// The order here is the order of the fields in the expected rows, behind the name. Adding or
// moving a column means changing the header and every row of the test that uses it.
const std::string PHOTO_COLUMNS =
    "System.Photo.DateTaken,System.Photo.CameraManufacturer,System.Photo.CameraModel,System.Photo.ExposureTime,"
    "System.Photo.FNumber,System.Photo.ISOSpeed,System.Photo.FocalLength,System.Photo.Orientation,"
    "System.Photo.Flash,System.Image.Dimensions,System.Image.HorizontalSize,System.Image.VerticalSize,"
    "System.Image.BitDepth,System.GPS.Latitude,System.GPS.Longitude";
const std::string PDF_COLUMNS =
    "System.Title,System.Author,System.Document.PageCount,System.Subject,System.Keywords,System.ApplicationName,"
    "System.Document.DateCreated,System.Document.DateSaved";

// The value of the line "pKey:" of pText, blanks after the colon skipped.
std::string LineValue(const std::string& pText, const std::string& pKey) {
  std::istringstream lLines(pText);
  for (std::string lLine; std::getline(lLines, lLine);)
    if (lLine.starts_with(pKey + ":")) return lLine.substr(lLine.find_first_not_of(' ', pKey.size() + 1));
  return std::string();
}

// The moment exiftool reads as the photo's date taken (a time without a
// zone, read in the zone UTC of the test's environment).
long long ExifDateTaken(const std::string& pPath) {
  // -s3 prints the bare value and -d %s turns the date into seconds since 1970, so the output is
  // one number that atoll can read.
  TRunResult lTool = RunProgram("exiftool", {"-s3", "-d", "%s", "-DateTimeOriginal", pPath});
  EXPECT_EQ(lTool.ExitStatus, 0) << "exiftool (libimage-exiftool-perl): " << lTool.Err;
  return std::atoll(lTool.Out.c_str());
}

// The moment pdfinfo reads as the document's date pKey, shown in the zone UTC.
long long PdfInfoDate(const std::string& pPath, const std::string& pKey) {
  TRunResult lTool = RunProgram("pdfinfo", {pPath});
  EXPECT_EQ(lTool.ExitStatus, 0) << "pdfinfo (poppler-utils): " << lTool.Err;
  std::string lText = LineValue(lTool.Out, pKey);
  struct tm lTm = {};
  // "UTC" is matched literally, so a date shown in another zone makes strptime fail instead of
  // being taken for a wrong moment. The check that *lEnd is the end also refuses text left over
  // behind the year.
  const char* lEnd = strptime(lText.c_str(), "%a %b %d %H:%M:%S %Y UTC", &lTm);
  EXPECT_TRUE(lEnd && *lEnd == '\0') << pKey << ": " << lText;
  // timegm reads the fields as UTC; mktime would apply the local zone and shift the moment.
  return static_cast<long long>(timegm(&lTm));
}

// The fields of a line of unquoted dates and quoted texts, their quotes taken off.
std::vector<std::string> Fields(const std::string& pLine) {
  std::vector<std::string> lFields;
  std::istringstream lIn(pLine);
  for (std::string lField; std::getline(lIn, lField, ',');) {
    if (lField.size() >= 2 && lField.front() == '"' && lField.back() == '"') lField = lField.substr(1, lField.size() - 2);
    lFields.push_back(lField);
  }
  return lFields;
}

// NAME is the first field of each row, followed by the columns of pColumns. The title is turned
// off so that the first line of the output is the header.
TRunResult List(const TTempDir& pDir, const std::string& pColumns) {
  return TCliTarget::Run(
      {"/USECOLUMNS", "NAME", "/C", pColumns, "/NOTITLE", TCliTarget::Path(pDir.Path())});
}
}  // namespace

TEST(CliPhotos, ExifDataAndSizeOfPictures) {
  SKIP_WITHOUT_PICTURE_PROPERTIES();
  TTempDir lDir;
  WriteFile(lDir / "camera.jpg", TinyJpeg());
  WriteExif(lDir / "camera.jpg");
  WriteFile(lDir / "bare.JPEG", TinyJpeg());
  WriteFile(lDir / "icon.png", TinyPng());
  // Named as a picture, but no picture: nothing to show, and no complaint.
  WriteFile(lDir / "text.jpg", "not a picture");
  WriteFile(lDir / "plain.txt", "text");
  TRunResult lResult = List(lDir, PHOTO_COLUMNS);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(WithoutBom(lResult.Err), "");
  // Fourteen empty fields. With the empty date written out in the rows that use it, they fill the
  // fifteen photo columns.
  const std::string lEmpty = "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"";
  // The values are shown in readable form: the F-number 28/10 as "f/2.8", the focal length 50/1 as
  // "50 mm". Pictures without Exif data still show their size and bit depth, which come from the
  // picture itself.
  const std::vector<std::string> EXPECTED = {
      "\"Name\",\"Date taken\",\"Camera maker\",\"Camera model\",\"Exposure time\",\"F-stop\",\"ISO speed\","
      "\"Focal length\",\"Orientation\",\"Flash mode\",\"Dimensions\",\"Width\",\"Height\",\"Bit depth\","
      "\"Latitude\",\"Longitude\"",
      "\"bare.JPEG\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"640 x 480\",\"640\",\"480\",\"8\",\"\",\"\"",
      "\"camera.jpg\",\"2023-07-14 09:30:05\",\"Tarn Optics\",\"TX-100\",\"1/250 sec.\",\"f/2.8\",\"400\",\"50 mm\",\"6\","
      "\"16\",\"640 x 480\",\"640\",\"480\",\"8\",\"-33.856783\",\"151.215444\"",
      "\"icon.png\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"3 x 2\",\"3\",\"2\",\"32\",\"\",\"\"",
      "\"plain.txt\",\"\"," + lEmpty,
      "\"text.jpg\",\"\"," + lEmpty,
  };
  EXPECT_EQ(HeaderAndSortedLines(lResult), EXPECTED);
}

TEST(CliPhotos, DocumentInformationOfPdfs) {
  SKIP_WITHOUT_PICTURE_PROPERTIES();
  TTempDir lDir;
  WriteFile(lDir / "survey.pdf", Pdf(REPORT_INFO, 3));
  // Text strings may be UTF-16 with a byte-order mark.
  WriteFile(lDir / "utf16.PDF", Pdf(std::string("<< /Title <FEFF00C9006C0061006E> >>"), 1));
  WriteFile(lDir / "bare.pdf", Pdf("<< >>", 1));
  TRunResult lResult = List(lDir, PDF_COLUMNS);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(WithoutBom(lResult.Err), "");
  // The title FEFF 00C9 006C 0061 006E is "Élan", which the output holds as UTF-8, its first
  // letter as the bytes C3 89. Creator and Producer share the one column "Program name".
  const std::vector<std::string> EXPECTED = {
      "\"Name\",\"Title\",\"Authors\",\"Pages\",\"Subject\",\"Tags\",\"Program name\",\"Content created\","
      "\"Date last saved\"",
      "\"bare.pdf\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\"",
      "\"survey.pdf\",\"Harbour survey\",\"Ann Author; Bob Writer\",\"3\",\"Tides\",\"sea; tide\","
      "\"Tarn Writer; Tarn PDF\",\"2024-03-05 10:20:30\",\"2024-03-06 10:12:13\"",
      "\"utf16.PDF\",\"\xC3\x89lan\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\"",
  };
  EXPECT_EQ(HeaderAndSortedLines(lResult), EXPECTED);
}

TEST(CliPhotos, DamagedAndHostileFilesLeaveTheirFieldsEmptyAndTheWalkGoesOn) {
  SKIP_WITHOUT_PICTURE_PROPERTIES();
  TTempDir lDir;
  WriteFile(lDir / "camera.jpg", TinyJpeg());
  WriteExif(lDir / "camera.jpg");
  WriteFile(lDir / "survey.pdf", Pdf(REPORT_INFO, 3));
  WriteTruncatedCopy(lDir / "camera.jpg", lDir / "cut.jpg", 60);
  WriteTruncatedCopy(lDir / "survey.pdf", lDir / "cut.pdf", 200);
  // The fixed seed gives the same noise in each run, so a failure can be repeated. All four files
  // hold the same bytes, and only their extension decides which reader they meet.
  std::mt19937 lRandom(7);
  std::string lNoise(5000, '\0');
  for (char& c : lNoise) c = static_cast<char>(lRandom());
  for (const char* lName : {"noise.jpg", "noise.png", "noise.tif", "noise.pdf"}) WriteFile(lDir / lName, lNoise);
  // A page tree whose pages are their own kids, and an Info dictionary that
  // refers to itself.
  std::string lLoop = Pdf("3 0 R", 1);
  // 19 is the length of the text searched for. The replacement ends in /Parent too, so the
  // reference that follows it still belongs to that key.
  lLoop.replace(lLoop.find("/Type /Page /Parent"), 19, "/Type /Pages /Kids [4 0 R] /Count 9 /Parent");
  WriteFile(lDir / "loop.pdf", lLoop);
  // A JPEG whose Exif block claims to be longer than the file.
  std::string lLying = ReadFileBytes(lDir / "camera.jpg");
  // The two bytes before "Exif" are the length of its JPEG segment, highest byte first. FF F0
  // claims 65520 bytes.
  const size_t lExif = lLying.find("Exif");
  // Stops here if the marker is missing, as the writes below would otherwise use an index outside
  // the string.
  ASSERT_NE(lExif, std::string::npos);
  lLying[lExif - 2] = '\xFF';
  lLying[lExif - 1] = '\xF0';
  WriteFile(lDir / "lying.jpg", lLying);
  // Opening a pipe for reading normally waits until someone writes to it, and nobody does here. A
  // reader that opened these by their extension would hang the listing.
  ASSERT_EQ(mkfifo((lDir / "pipe.jpg").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((lDir / "pipe.pdf").c_str(), 0644), 0);

  TRunResult lResult = List(lDir, "System.Photo.DateTaken,System.Photo.CameraModel,System.Image.Dimensions,"
                                  "System.Title,System.Author,System.Document.PageCount");
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(WithoutBom(lResult.Err), "");
  const std::string lNothing = "\"\",\"\",\"\",\"\",\"\",\"\"";
  // The intact camera.jpg and survey.pdf stand among the damaged files to show that their values
  // are still read.
  const std::vector<std::string> EXPECTED = {
      "\"Name\",\"Date taken\",\"Camera model\",\"Dimensions\",\"Title\",\"Authors\",\"Pages\"",
      "\"camera.jpg\",\"2023-07-14 09:30:05\",\"TX-100\",\"640 x 480\",\"\",\"\",\"\"",
      "\"cut.jpg\"," + lNothing,
      "\"cut.pdf\"," + lNothing,
      // The root of the page tree claims one page, and that is all that is shown.
      "\"loop.pdf\",\"\",\"\",\"\",\"\",\"\",\"1\"",
      "\"lying.jpg\"," + lNothing,
      "\"noise.jpg\"," + lNothing,
      "\"noise.pdf\"," + lNothing,
      "\"noise.png\"," + lNothing,
      "\"noise.tif\"," + lNothing,
      "\"pipe.jpg\"," + lNothing,
      "\"pipe.pdf\"," + lNothing,
      "\"survey.pdf\",\"\",\"\",\"\",\"Harbour survey\",\"Ann Author; Bob Writer\",\"3\"",
  };
  EXPECT_EQ(HeaderAndSortedLines(lResult), EXPECTED);
}

TEST(CliPhotos, DatesInsidePhotosAndDocumentsAreWrittenAsTheFileDatesInEveryDateFormat) {
  SKIP_WITHOUT_PICTURE_PROPERTIES();
  TTempDir lDir;
  WriteFile(lDir / "camera.jpg", TinyJpeg());
  WriteExif(lDir / "camera.jpg");
  // Three copies of one document, because a file has a single modification time and each copy is
  // compared with a different date column.
  for (const char* lName : {"created.pdf", "saved.pdf", "report.pdf"}) WriteFile(lDir / lName, Pdf(REPORT_INFO));
  // Each file's modification time is set to the moment the established
  // tool reads from it, so its date column and its property column must
  // give the same text, and both keep the seconds the file holds.
  struct TCase {
    const char* Name;
    const char* Column;
    const char* Title;
    // Takes the path of the file and returns seconds since 1970, read by a tool independent of the
    // program under test.
    std::function<long long(const std::string&)> Moment;
  };
  const TCase CASES[] = {
      {"camera.jpg", "System.Photo.DateTaken", "Date taken", ExifDateTaken},
      {"created.pdf", "System.Document.DateCreated", "Content created",
       [](const std::string& p) { return PdfInfoDate(p, "CreationDate"); }},
      {"saved.pdf", "System.Document.DateSaved", "Date last saved",
       [](const std::string& p) { return PdfInfoDate(p, "ModDate"); }},
      {"report.pdf", "OfficeLastSaveDate", "Last Save Date",
       [](const std::string& p) { return PdfInfoDate(p, "ModDate"); }},
  };
  std::string lColumns = "LastChange";
  std::map<std::string, long long> lMoments;
  for (const TCase& lCase : CASES) {
    lColumns += std::string(",") + lCase.Column;
    // The moment is read once and used twice: as the file's time, and later as the expected text
    // in the default format.
    lMoments[lCase.Name] = lCase.Moment(lDir / lCase.Name);
    SetTimes(lDir / lCase.Name, lMoments[lCase.Name], lMoments[lCase.Name]);
  }
  // The moments themselves, as the tools give them.
  EXPECT_EQ(TCliTarget::UtcText(lMoments["camera.jpg"]), "2023-07-14 09:30:05");
  EXPECT_EQ(TCliTarget::UtcText(lMoments["created.pdf"]), "2024-03-05 10:20:30");
  EXPECT_EQ(TCliTarget::UtcText(lMoments["saved.pdf"]), "2024-03-06 10:12:13");

  // The empty entry stands for a run without /DATEFORMAT, which tests the default format.
  for (const char* lFormat : {"", "Date", "DateTimeShort", "DateTimeLong", "DateTimeISO", "TimeShort", "TimeLong"}) {
    SCOPED_TRACE(std::string("/DATEFORMAT ") + lFormat);
    std::vector<std::string> lArguments = {"/USECOLUMNS", "NAME", "/C", lColumns, "/NOTITLE"};
    if (*lFormat) lArguments.insert(lArguments.end(), {"/DATEFORMAT", lFormat});
    lArguments.push_back(TCliTarget::Path(lDir.Path()));
    TRunResult lResult = TCliTarget::Run(lArguments);
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    std::vector<std::string> lLines = SplitCrLf(WithoutBom(lResult.Out));
    ASSERT_EQ(lLines.size(), 1 + std::size(CASES));
    // Built-in columns come first, so the header says where each one went.
    const std::vector<std::string> lTitles = Fields(lLines[0]);
    // A title that is not in the header gives lTitles.size(), which the check against the number
    // of fields catches before the property is read.
    auto lIndex = [&](const std::string& pTitle) {
      return static_cast<size_t>(std::find(lTitles.begin(), lTitles.end(), pTitle) - lTitles.begin());
    };
    for (size_t i = 1; i < lLines.size(); ++i) {
      std::vector<std::string> lFields = Fields(lLines[i]);
      ASSERT_EQ(lFields.size(), lTitles.size()) << lLines[i];
      // The rows come in no assumed order, so each is matched to its case by the file name in its
      // first field.
      const auto lCase = std::find_if(std::begin(CASES), std::end(CASES),
                                      [&](const TCase& c) { return lFields[0] == c.Name; });
      ASSERT_NE(lCase, std::end(CASES)) << lLines[i];
      ASSERT_LT(lIndex(lCase->Title), lFields.size()) << lCase->Title;
      const std::string& lProperty = lFields[lIndex(lCase->Title)];
      // Needed beside the comparison below: two empty fields would be equal and pass.
      EXPECT_FALSE(lProperty.empty()) << lLines[i];
      EXPECT_EQ(lProperty, lFields[lIndex("Last Modified")]) << lCase->Column;
      // Only the default format is compared with a fixed text; for the others it is enough that
      // both columns agree.
      if (!*lFormat) {
        EXPECT_EQ(lProperty, TCliTarget::UtcText(lMoments[lCase->Name])) << lCase->Column;
      }
    }
  }
}

// A HEIC photo made by heif-enc and given its Exif data by exiftool: the
// values are those exiftool reads back.
TEST(CliPhotos, ExifDataOfHeicPhotosAreThoseExiftoolReads) {
  SKIP_WITHOUT_PICTURE_PROPERTIES();
  TTempDir lDir;
  TRunResult lMade = RunProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=64x48", "-frames:v", "1", lDir / "source.png"});
  ASSERT_EQ(lMade.ExitStatus, 0) << "ffmpeg: " << lMade.Err;
  for (const char* lName : {"camera.heic", "bare.heic"}) {
    lMade = RunProgram("heif-enc", {"-o", lDir / lName, lDir / "source.png"});
    ASSERT_EQ(lMade.ExitStatus, 0) << "heif-enc (libheif-examples): " << lMade.Err;
  }
  // The source picture lies in the folder to be listed and would add a row of its own.
  std::remove((lDir / "source.png").c_str());
  // -overwrite_original keeps exiftool from leaving a backup copy, which would be listed as well.
  // The # behind Orientation sets the plain number 6 rather than a description.
  TRunResult lTagged = RunProgram(
      "exiftool", {"-overwrite_original", "-Make=Heif Optics", "-Model=HX 2", "-DateTimeOriginal=2021:03:04 05:06:07",
                   "-ExposureTime=0.004", "-Orientation#=6", "-GPSLatitude=48.5", "-GPSLatitudeRef=N",
                   "-GPSLongitude=9.25", "-GPSLongitudeRef=W", lDir / "camera.heic"});
  ASSERT_EQ(lTagged.ExitStatus, 0) << "exiftool (libimage-exiftool-perl): " << lTagged.Err;
  std::vector<std::string> lExpected = {
      "\"Name\",\"Camera maker\",\"Camera model\",\"Date taken\",\"Exposure time\",\"Orientation\",\"Latitude\","
      "\"Longitude\",\"Dimensions\""};
  // bare.heic comes first because the rows are appended in this order and compared with sorted
  // output.
  for (const char* lName : {"bare.heic", "camera.heic"}) {
    // The tags stand in the order of the columns asked for below. -f prints "-" for a missing tag;
    // without it the line would be left out and the later values would move to the wrong column.
    TRunResult lTool = RunProgram("exiftool", {"-s3", "-f", "-d", "%Y-%m-%d %H:%M:%S", "-Make", "-Model",
                                               "-DateTimeOriginal", "-ExposureTime", "-Orientation#",
                                               "-GPSLatitude#", "-GPSLongitude#", "-ImageSize", lDir / lName});
    EXPECT_EQ(lTool.ExitStatus, 0) << "exiftool (libimage-exiftool-perl): " << lTool.Err;
    std::istringstream lValues(lTool.Out);
    std::string lLine = "\"" + std::string(lName) + "\"";
    int lField = 0;
    for (std::string lValue; std::getline(lValues, lValue); ++lField) {
      if (lValue == "-") lValue.clear();  // exiftool's mark of a missing value
      // Field 3, counted from 0, is the exposure time: 0.004 is 1/250, which the listing shows
      // with its unit as "1/250 sec.".
      if (lField == 3 && !lValue.empty()) lValue += " sec.";
      // "64x48": the picture's size, not that of the tile heif-enc codes it in.
      if (lField == 7 && lValue.find('x') != std::string::npos) lValue.replace(lValue.find('x'), 1, " x ");
      lLine += ",\"" + lValue + "\"";
    }
    lExpected.push_back(lLine);
  }
  TRunResult lResult = List(lDir,
                            "System.Photo.CameraManufacturer,System.Photo.CameraModel,System.Photo.DateTaken,"
                            "System.Photo.ExposureTime,System.Photo.Orientation,System.GPS.Latitude,System.GPS.Longitude,"
                            "System.Image.Dimensions");
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(HeaderAndSortedLines(lResult), lExpected);
}
