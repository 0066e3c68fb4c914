// Video properties in the listing: the frame size and length that MP4,
// QuickTime, Matroska, WebM and AVI containers state in their headers, and
// damaged and hostile copies of each, whose fields stay empty.
#include <algorithm>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"
#include "support/Tarn.VideoFixtures.h"

namespace {
using namespace TVideoFixtures;

const std::string BOM = "\xEF\xBB\xBF";

std::string Replace(std::string pBytes, const std::string& pFind, const std::string& pWith, size_t pSkip = 0) {
  size_t lAt = pBytes.find(pFind);
  EXPECT_NE(lAt, std::string::npos) << "fixture has no " << pFind;
  if (lAt != std::string::npos) pBytes.replace(lAt - pSkip, pWith.size(), pWith);
  return pBytes;
}

std::string Noise(uint32_t pSeed, size_t pLength) {
  std::mt19937 lRandom(pSeed);
  std::string lBytes(pLength, '\0');
  for (char& c : lBytes) c = static_cast<char>(lRandom());
  return lBytes;
}
}  // namespace

TEST(CliVideo, FrameSizeAndLengthOfEachContainerAndEmptyFieldsForDamagedCopies) {
  SKIP_ON_WINDOWS_TARGET("Wine's property system has no handlers for audio and video properties");
  const std::string MP4 = Movie("isom", false, 1000, 65000, 320, 240);
  // QuickTime with 64-bit times: 3725 s at 600 units a second.
  const std::string MOV = Movie("qt  ", true, 600, 3725 * 600, 1920, 1080);
  const std::string MKV = Matroska("matroska", Element(INFO, Float64(DURATION, 7000.0)), MatroskaTracks(1280, 720));
  // Units of 1 ms stated explicitly, and a 32-bit length: 90 s.
  const std::string WEBM = Matroska(
      "webm", Element(INFO, Unsigned(TIMECODE_SCALE, 1000000, 3) + Float32(DURATION, 90000.0f)), MatroskaTracks(640, 360));
  // 25 frames a second, 100 frames: 4 s.
  const std::string AVI = Avi(40000, 100, 176, 144);

  struct TCase {
    std::string Name, Bytes, Expected;
  };
  const TCase CASES[] = {
      {"clip.mp4", MP4, "\"320\",\"240\",\"0:01:05\""},
      {"clip.mov", MOV, "\"1920\",\"1080\",\"1:02:05\""},
      {"clip.mkv", MKV, "\"1280\",\"720\",\"0:00:07\""},
      {"clip.webm", WEBM, "\"640\",\"360\",\"0:01:30\""},
      {"clip.avi", AVI, "\"176\",\"144\",\"0:00:04\""},
      // Cut inside the movie box, the track list and the header list.
      {"cut.mp4", MP4.substr(0, 120), "\"\",\"\",\"\""},
      // The segment info is whole before the cut: its length stays.
      {"cut.mkv", MKV.substr(0, MKV.find('\xAE') + 20), "\"\",\"\",\"0:00:07\""},
      {"cut.avi", AVI.substr(0, 100), "\"\",\"\",\"\""},
      // A size that reaches past the end of what holds it.
      {"past.mp4", Replace(MP4, "moov", BigEndian(0x7FFFFFF0, 4), 4), "\"\",\"\",\"\""},
      {"past.mkv", Replace(MKV, "\x16\x54\xAE\x6B", "\x16\x54\xAE\x6B\x08\x7F", 0), "\"\",\"\",\"0:00:07\""},
      {"past.avi", Replace(AVI, "avih", "avih\xF0\xFF\xFF\x7F"), "\"\",\"\",\"\""},
      // A box of 64-bit size 0 that would never move the walk on, after the
      // movie header.
      {"stuck.mp4", Replace(MP4, "trak", BigEndian(1, 4) + "trak" + BigEndian(0, 8), 4), "\"\",\"\",\"0:01:05\""},
      // A movie box of size 0 reaches to the end of the file: still read.
      {"open.mp4", Replace(MP4, "moov", BigEndian(0, 4), 4).substr(0, MP4.find("mdat") - 4), "\"320\",\"240\",\"0:01:05\""},
      // An element of unknown size before the tracks reaches to the end.
      {"void.mkv", Replace(MKV, "\x16\x54\xAE\x6B", std::string("\xEC\xFF", 2)), "\"\",\"\",\"0:00:07\""},
      // Noise behind each container's signature, and noise alone.
      {"noise.mp4", MP4.substr(0, 16) + Noise(1, 4000), "\"\",\"\",\"\""},
      {"noise.mkv", MKV.substr(0, 4) + Noise(2, 4000), "\"\",\"\",\"\""},
      {"noise.avi", AVI.substr(0, 12) + Noise(3, 4000), "\"\",\"\",\"\""},
      {"noise.webm", Noise(4, 4000), "\"\",\"\",\"\""},
  };
  TTempDir lDir;
  std::vector<std::string> lExpected;
  for (const TCase& lCase : CASES) {
    WriteFile(lDir / lCase.Name, lCase.Bytes);
    lExpected.push_back("\"" + lCase.Name + "\"," + lCase.Expected);
  }
  std::sort(lExpected.begin(), lExpected.end());
  lExpected.insert(lExpected.begin(), "\"Name\",\"Frame width\",\"Frame height\",\"Length\"");

  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME", "/C",
                                        "System.Video.FrameWidth,System.Video.FrameHeight,System.Media.Duration",
                                        "/NOTITLE", TCliTarget::Path(lDir.Path())});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::string lOut = lResult.Out.starts_with(BOM) ? lResult.Out.substr(BOM.size()) : lResult.Out;
  std::vector<std::string> lLines = SplitCrLf(lOut);
  if (!lLines.empty()) std::sort(lLines.begin() + 1, lLines.end());
  EXPECT_EQ(lLines, lExpected);
}
