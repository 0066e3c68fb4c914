/*
 * Pins down what GetLinkTarget returns and which error it reports for symbolic links, plain files,
 * missing paths, paths that run through a link, and mount points. The link cases work on a real
 * temporary tree and check the error twice, in the TOSError argument and as the last OS error.
 */
#include "columns/Tarn.IO.Files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Tarn.Platform.Errors.h"
#include "support/Tarn.TestSupport.h"

namespace {

TEST(GetLinkTargetTest, LinksFoldersAndParents) {
  TTempDir lDir;
  MakeDirs(lDir / "real/sub");
  WriteFile(lDir / "real/sub/file.txt", "x");
  ASSERT_EQ(symlink((lDir / "real").c_str(), (lDir / "absolute").c_str()), 0);
  ASSERT_EQ(symlink("real/sub", (lDir / "relative").c_str()), 0);
  ASSERT_EQ(symlink("missing", (lDir / "dangling").c_str()), 0);
  struct TCase {
    std::string Path;
    bool TryParents;
    std::string Expected;
    uint32_t Error;
  };
  // A relative target is joined to the folder that holds the link, and it need not exist, as the
  // dangling row shows. With TryParents a link higher up is replaced and the rest kept, so
  // absolute/sub/file.txt gives real/sub/file.txt. The path itself is still no link, so the error
  // stays set beside a non-empty result.
  const std::vector<TCase> lCases = {
      {lDir / "absolute", false, lDir / "real", 0},
      {lDir / "absolute/", false, lDir / "real", 0},
      {lDir / "relative", false, lDir / "real/sub", 0},
      {lDir / "dangling", false, lDir / "missing", 0},
      {lDir / "real", false, "", ERROR_INVALID_PARAMETER_CODE},
      {lDir / "nothing", false, "", ERROR_FILE_NOT_FOUND_CODE},
      {lDir / "absolute/sub/file.txt", false, "", ERROR_INVALID_PARAMETER_CODE},
      {lDir / "absolute/sub/file.txt", true, lDir / "real/sub/file.txt", ERROR_INVALID_PARAMETER_CODE},
      {lDir / "relative/file.txt", true, lDir / "real/sub/file.txt", ERROR_INVALID_PARAMETER_CODE},
      {lDir / "real/sub/file.txt", true, "", ERROR_INVALID_PARAMETER_CODE},
      {"", false, "", ERROR_INVALID_PARAMETER_CODE},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Path + (c.TryParents ? " with parents" : ""));
    TOSError lError;
    EXPECT_EQ(GetLinkTarget(c.Path, false, c.TryParents, lError), c.Expected);
    EXPECT_EQ(lError.Code, c.Error);
    EXPECT_EQ(GetLastOSError(), c.Error);
  }
}

TEST(GetLinkTargetTest, AMountPointStandsForItsSource) {
  // /proc is mounted everywhere these tests run; its source is "proc".
  TOSError lError;
  EXPECT_EQ(GetLinkTarget("/proc", false, false, lError), "proc");
  EXPECT_FALSE(lError);
  EXPECT_EQ(GetLinkTarget("/proc/", false, false), "proc");
}

}  // namespace
