// Status queries sent ahead of a folder's walk: whichever entries the walk
// asks for, in whichever pattern, each answer is the status of that entry.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/Tarn.Platform.Posix.StatusAhead.h"
#include "support/Tarn.TestSupport.h"

namespace {
struct TAskPattern {
  const char* Name;
  std::function<bool(size_t)> Asks;  // whether the walk asks for the entry at this place
};

// Walks the folder at pPath batch by batch as the folder reader does, asks
// for the entries pPattern picks, and checks every answer given against a
// query of its own. Answers how many answers came from the window, and
// counts the links whose target the engine looked at in pLinksLookedThrough.
size_t WalkAndCheck(TStatusEngine& pEngine, const std::string& pPath, const TAskPattern& pPattern,
                    size_t& pLinksLookedThrough) {
  const int lFolder = open(pPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(lFolder, 0);
  std::unique_ptr<char[]> lBuffer(new char[65536]);
  size_t lAnswered = 0;
  size_t lPlace = 0;
  {
    TStatusWindow lWindow(pEngine, lFolder);
    for (;;) {
      lWindow.NewBatch(nullptr, 0);
      const long lRead = syscall(SYS_getdents64, lFolder, lBuffer.get(), 65536);
      EXPECT_GE(lRead, 0);
      if (lRead <= 0) break;
      lWindow.NewBatch(lBuffer.get(), static_cast<size_t>(lRead));
      for (size_t lOffset = 0; lOffset < static_cast<size_t>(lRead); ++lPlace) {
        const auto* lRecord = reinterpret_cast<const TLinuxDirent64*>(lBuffer.get() + lOffset);
        lWindow.MovedTo(lOffset);
        lOffset += lRecord->d_reclen;
        if (!pPattern.Asks(lPlace)) continue;
        struct statx lAnswer {};
        int lError = -1;
        TLinkTarget lTarget = TLinkTarget::ltNotAsked;
        if (!lWindow.Answer(lAnswer, lError, lTarget)) continue;
        ++lAnswered;
        struct statx lExpected {};
        EXPECT_EQ(statx(lFolder, lRecord->d_name, TStatusEngine::QUERY_FLAGS, TStatusEngine::QUERY_MASK,
                        &lExpected), 0);
        EXPECT_EQ(lError, 0) << lRecord->d_name;
        EXPECT_EQ(lAnswer.stx_ino, lExpected.stx_ino) << pPattern.Name << ": " << lRecord->d_name;
        EXPECT_EQ(lAnswer.stx_mode, lExpected.stx_mode) << pPattern.Name << ": " << lRecord->d_name;
        EXPECT_EQ(lAnswer.stx_size, lExpected.stx_size) << pPattern.Name << ": " << lRecord->d_name;
        // Where the engine looked through a link, it found what the link leads to.
        if (S_ISLNK(lExpected.stx_mode) && lTarget != TLinkTarget::ltNotAsked) {
          struct stat lFollowed;
          const bool lToFolder = fstatat(lFolder, lRecord->d_name, &lFollowed, 0) == 0 && S_ISDIR(lFollowed.st_mode);
          EXPECT_EQ(lTarget, lToFolder ? TLinkTarget::ltFolder : TLinkTarget::ltOther) << lRecord->d_name;
          ++pLinksLookedThrough;
        } else {
          EXPECT_EQ(lTarget, TLinkTarget::ltNotAsked) << lRecord->d_name;
        }
      }
    }
  }
  close(lFolder);
  return lAnswered;
}
}  // namespace

TEST(StatusAhead, EveryAnswerIsTheStatusOfItsOwnEntry) {
  TTempDir lDir;
  const std::string lFolder = lDir / "many";
  // Two batches of entries, each far more than the window holds.
  for (int i = 0; i < 1600; ++i)
    WriteFile(lFolder + "/entry-with-a-name-long-enough-to-need-two-batches-" + std::to_string(i),
              std::string(static_cast<size_t>(i % 97), 'x'));
  MakeDirs(lFolder + "/sub");
  ASSERT_EQ(symlink("sub", (lFolder + "/link").c_str()), 0);
  // Links among them: to a folder, to a file, to nothing.
  const char* const TARGETS[] = {"sub", "entry-with-a-name-long-enough-to-need-two-batches-5", "nowhere"};
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(symlink(TARGETS[i % 3], (lFolder + "/link-" + std::to_string(i)).c_str()), 0);

  const TAskPattern PATTERNS[] = {
      {"every entry", [](size_t) { return true; }},
      {"every third entry", [](size_t p) { return p % 3 == 0; }},
      {"a run, a gap longer than the window, a run",
       [](size_t p) { return p < 300 || p >= 900; }},
      {"every entry but a few", [](size_t p) { return p % 50 != 7; }},
  };
  for (TStatusEngine::TKind lKind :
       {TStatusEngine::TKind::skPipeline, TStatusEngine::TKind::skRing, TStatusEngine::TKind::skThreads}) {
    std::unique_ptr<TStatusEngine> lEngine = TStatusEngine::Create(lKind);
    if (!lEngine) {
      EXPECT_NE(lKind, TStatusEngine::TKind::skThreads) << "the pool of threads is always there";
      continue;
    }
    for (const TAskPattern& lPattern : PATTERNS) {
      size_t lLinksLookedThrough = 0;
      const size_t lAnswered = WalkAndCheck(*lEngine, lFolder, lPattern, lLinksLookedThrough);
      if (lPattern.Name == PATTERNS[0].Name) {
        EXPECT_GT(lAnswered, 1000u) << "asking for every entry is worth asking ahead";
        // The kernel's own workers only ask the status; the engine's threads
        // also look through the links.
        if (lKind == TStatusEngine::TKind::skRing)
          EXPECT_EQ(lLinksLookedThrough, 0u);
        else
          EXPECT_GT(lLinksLookedThrough, 20u);
      }
    }
  }
}
