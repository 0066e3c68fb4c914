#include "app/Dirtally.DigestWindow.h"

#include <algorithm>

#include "app/Dirtally.RecordWriter.h"
#include "columns/Tarn.Columns.Values.h"
#include "messages/Tarn.Console.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.System.h"

namespace {
// The texts of the digests asked for, from one read of the content: pOne
// fills one digest of a type, pBoth the two together.
template <class TOne, class TBoth>
void DigestTexts(bool pMD5, bool pSHA256, std::string& pMD5Text, std::string& pSHA256Text, TOne pOne,
                 TBoth pBoth) {
  TMD5Hash lMD5;
  TSHA256Hash lSHA256;
  if (pMD5 && pSHA256) pBoth(lMD5, lSHA256);
  else if (pMD5) pOne(ht_md5, lMD5.HashByteArray.data());
  else if (pSHA256) pOne(ht_sha256, lSHA256.HashByteArray.data());
  if (pMD5) pMD5Text = lMD5.ToString();
  if (pSHA256) pSHA256Text = lSHA256.ToString();
}
}  // namespace

void ComputeDigestTexts(const std::string& pPath, bool pMD5, bool pSHA256, std::string& pMD5Text,
                        std::string& pSHA256Text, const TSeenFile& pSeen) {
  try {
    DigestTexts(
        pMD5, pSHA256, pMD5Text, pSHA256Text,
        [&](THashType pType, uint8_t* pHash) { THashUtils::Calculate(pPath, pType, pHash, pSeen); },
        [&](TMD5Hash& pMD5Hash, TSHA256Hash& pSHA256Hash) {
          THashUtils::Calculate(pPath, pMD5Hash, pSHA256Hash, pSeen);
        });
  } catch (const ETarnCryptHashException&) {
    // Content that faulted while being read has no digest.
    pMD5Text.clear();
    pSHA256Text.clear();
  } catch (const EOSError&) {
    // The fields are empty, never an error's text; the failure follows the
    // line (a file that kept changing, or any other).
    pMD5Text.clear();
    pSHA256Text.clear();
    throw;
  }
}

void ComputeEntryDigestTexts(ITarnZipFile& pArchive, int64_t pEntry, bool pMD5, bool pSHA256, std::string& pMD5Text,
                             std::string& pSHA256Text) {
  try {
    TZipFileStreamPtr lStream = pArchive.GetEntryStreamAt(pEntry);
    DigestTexts(
        pMD5, pSHA256, pMD5Text, pSHA256Text,
        [&](THashType pType, uint8_t* pHash) { THashUtils::Calculate(lStream.get(), pType, pHash, 0); },
        [&](TMD5Hash& pMD5Hash, TSHA256Hash& pSHA256Hash) {
          THashUtils::Calculate(lStream.get(), pMD5Hash, pSHA256Hash);
        });
  } catch (const EOSError&) {
    pMD5Text.clear();
    pSHA256Text.clear();
    throw;
  }
}

bool TDigestWindow::Enabled() {
  std::optional<std::string> lValue = TProcess::GetEnv("DIRTALLY_PARALLEL");
  return !lValue || *lValue != "0";
}

unsigned TDigestWindow::WorkersFor(unsigned pProcessors) { return std::max(2u, 2 * pProcessors - 1); }

unsigned TDigestWindow::DefaultWorkers() { return WorkersFor(TProcess::UsableProcessors()); }

TDigestWindow::TDigestWindow(unsigned pWorkers, size_t pMaxLines, std::string pSeparator,
                             TFailureHandler pOnFailure)
    : fMaxLines(std::max<size_t>(pMaxLines, 1)), fSeparator(std::move(pSeparator)), fOnFailure(std::move(pOnFailure)) {
  for (unsigned i = 0; i < std::max(pWorkers, 1u); ++i)
    fWorkers.emplace_back([this, i] { Work(i < ARCHIVE_READERS); });
}

TDigestWindow::~TDigestWindow() {
  try {
    Drain();
  } catch (...) {
    // Unwinding already: the lines that could not be written are lost with
    // the output they were meant for.
  }
  {
    std::lock_guard<std::mutex> lLock(fLock);
    fStopping = true;
  }
  fWorkReady.notify_all();
  fReadersReady.notify_all();
  for (auto& lWorker : fWorkers) lWorker.join();
}

TDigestWindow::TWake TDigestWindow::WakeFor() const {
  if (!fEntryJobs.empty() && fIdleReaders > 0) return TWake::wReader;
  if (fJobs.empty()) return TWake::wNone;
  if (fIdleWorkers > fIdleReaders) return TWake::wWorker;
  return fIdleReaders > 0 ? TWake::wReader : TWake::wNone;
}

void TDigestWindow::Wake(TWake pWake) {
  if (pWake == TWake::wWorker) fWorkReady.notify_one();
  else if (pWake == TWake::wReader) fReadersReady.notify_one();
}

void TDigestWindow::Work(bool pReadsArchives) {
  std::vector<std::shared_ptr<TJob>> lTaken;
  // The archive this worker reads entries from, kept open (a use held)
  // until an entry of another archive comes.
  std::shared_ptr<TTarnZipFile> lArchive;
  struct TArchiveRelease {
    std::shared_ptr<TTarnZipFile>& Archive;
    ~TArchiveRelease() {
      if (Archive) Archive->ReleaseUse();
    }
  } lRelease{lArchive};
  for (;;) {
    lTaken.clear();
    TWake lWake;
    {
      std::unique_lock<std::mutex> lLock(fLock);
      ++fIdleWorkers;
      if (pReadsArchives) ++fIdleReaders;
      (pReadsArchives ? fReadersReady : fWorkReady).wait(lLock, [&] {
        return fStopping || !fJobs.empty() || (pReadsArchives && !fEntryJobs.empty());
      });
      --fIdleWorkers;
      if (pReadsArchives) --fIdleReaders;
      // Archive entries first, for the workers that read them.
      const bool lEntries = pReadsArchives && !fEntryJobs.empty();
      std::deque<std::shared_ptr<TJob>>& lFrom = lEntries ? fEntryJobs : fJobs;
      if (lFrom.empty()) return;
      // A share of what waits, so that one lock serves several files while
      // every worker still gets some.
      const size_t lTakers = lEntries ? std::min<size_t>(fWorkers.size(), ARCHIVE_READERS) : fWorkers.size();
      const size_t lShare = std::clamp<size_t>(lFrom.size() / lTakers, 1, TAKE_BATCH);
      for (size_t i = 0; i < lShare; ++i) {
        lTaken.push_back(std::move(lFrom.front()));
        lFrom.pop_front();
      }
      lWake = WakeFor();
    }
    // What is left wakes one more worker, which does the same: the workers
    // wake each other as far as there are jobs, instead of the walk waking
    // them all for every few files.
    Wake(lWake);
    for (const std::shared_ptr<TJob>& lJob : lTaken) {
      if (lJob->ZipEntry < 0) {
        try {
          ComputeDigestTexts(lJob->Path, lJob->MD5, lJob->SHA256, lJob->MD5Text, lJob->SHA256Text,
                             lJob->Seen);
        } catch (const EOSError&) {
          lJob->Failure = std::current_exception();
        }
      } else {
        try {
          if (!lArchive || lArchive->ZipPath() != lJob->Path) {
            if (lArchive) lArchive->ReleaseUse();
            lArchive.reset();
            lArchive = TTarnZipFile::Create(lJob->Path);
            lArchive->AcquireUse();
            // One archive opened at a time: reading the directory converts
            // every entry's time under the C library's time-zone lock, which
            // workers opening together fight over.
            std::lock_guard<std::mutex> lOpening(fOpeningArchive);
            lArchive->GetEntryNames();
          }
          ComputeEntryDigestTexts(*lArchive, lJob->ZipEntry, lJob->MD5, lJob->SHA256, lJob->MD5Text,
                                  lJob->SHA256Text);
        } catch (const EOSError&) {
          lJob->Failure = std::current_exception();
        }
      }
      lJob->Done.store(true);
      // Waking the main thread for any other job would cost a switch per file.
      if (fWaitingFor.load() == lJob.get()) {
        { std::lock_guard<std::mutex> lLock(fLock); }  // the main thread is waiting, or sees Done
        fJobDone.notify_one();
      }
    }
  }
}

void TDigestWindow::AddLine(std::string pLine) {
  if (fLines.empty()) {
    TConsole::Write(pLine);
    return;
  }
  fLines.push_back({std::move(pLine), {}, nullptr});
  if (fLines.size() >= fMaxLines) WriteHead(true);
}

void TDigestWindow::AddLine(std::string pLine, std::vector<TDigestGap> pGaps, const std::string& pPath,
                            std::string pFolder, const TSeenFile& pSeen) {
  auto lJob = std::make_shared<TJob>();
  lJob->Path = pPath;
  lJob->Folder = std::move(pFolder);
  lJob->Seen = pSeen;
  Queue(std::move(lJob), std::move(pLine), std::move(pGaps));
}

void TDigestWindow::AddEntryLine(std::string pLine, std::vector<TDigestGap> pGaps, const std::string& pZipPath,
                                 int64_t pEntry, std::string pFolder) {
  auto lJob = std::make_shared<TJob>();
  lJob->Path = pZipPath;
  lJob->ZipEntry = pEntry;
  lJob->Folder = std::move(pFolder);
  Queue(std::move(lJob), std::move(pLine), std::move(pGaps));
}

void TDigestWindow::Queue(std::shared_ptr<TJob> pJob, std::string pLine, std::vector<TDigestGap> pGaps) {
  for (const TDigestGap& lGap : pGaps) {
    pJob->MD5 = pJob->MD5 || lGap.HashType == ht_md5;
    pJob->SHA256 = pJob->SHA256 || lGap.HashType == ht_sha256;
  }
  fUnsent.push_back(pJob);
  if (fUnsent.size() >= SEND_BATCH) SendJobs();
  fLines.push_back({std::move(pLine), std::move(pGaps), std::move(pJob)});
  if (fLines.size() >= fMaxLines) MakeRoom();
  else WriteHead(false);
}

void TDigestWindow::SendJobs() {
  if (fUnsent.empty()) return;
  TWake lWake;
  {
    std::lock_guard<std::mutex> lLock(fLock);
    for (std::shared_ptr<TJob>& lJob : fUnsent) (lJob->ZipEntry >= 0 ? fEntryJobs : fJobs).push_back(std::move(lJob));
    lWake = WakeFor();
  }
  fUnsent.clear();
  // One worker; it wakes the next while jobs are left.
  Wake(lWake);
}

void TDigestWindow::WaitFor(const TJob& pJob) {
  if (pJob.Done.load()) return;
  // The job may still sit in a batch of fewer than 16 that no worker can see; waiting without
  // sending it would block forever.
  SendJobs();
  std::unique_lock<std::mutex> lLock(fLock);
  // Stored before Done is tested, while Work sets Done before it reads fWaitingFor: at least one
  // side sees the other, so no wake-up is lost.
  fWaitingFor.store(&pJob);
  fJobDone.wait(lLock, [&] { return pJob.Done.load(); });
  fWaitingFor.store(nullptr);
}

void TDigestWindow::MakeRoom() {
  const size_t lKeep = fMaxLines / 2;
  if (fLines.size() <= lKeep) return;
  // With 256 lines and 128 to keep, the search starts at index 127 and goes back to the nearest
  // line that has a job.
  for (size_t i = fLines.size() - lKeep; i-- > 0;)
    if (fLines[i].Job) {
      WaitFor(*fLines[i].Job);
      break;
    }
  while (fLines.size() > lKeep) WriteHead(true);
}

void TDigestWindow::Drain() {
  SendJobs();
  while (!fLines.empty()) WriteHead(true);
}

void TDigestWindow::WriteHead(bool pWait) {
  std::string lOut;
  while (!fLines.empty()) {
    TLine& lHead = fLines.front();
    if (lHead.Job && !lHead.Job->Done.load()) {
      // Only the first line is waited for, and only when asked; what is
      // ready behind it goes out with it.
      if (!pWait || !lOut.empty()) break;
      WaitFor(*lHead.Job);
    }
    // Keeps the job for the failure check below, since pop_front destroys the line lHead refers
    // to.
    std::shared_ptr<TJob> lJob = lHead.Job;
    lOut += Fill(lHead);
    fLines.pop_front();
    if (lJob && lJob->Failure) {
      // The item's line comes first, then its failure.
      TConsole::Write(lOut);
      lOut.clear();
      if (fOnFailure) fOnFailure(lJob->Failure, lJob->Folder);
    }
  }
  if (!lOut.empty()) TConsole::Write(lOut);
}

std::string TDigestWindow::Fill(TLine& pLine) const {
  if (!pLine.Job) return std::move(pLine.Text);
  std::string lText = std::move(pLine.Text);
  // From the last gap back, so that the earlier positions stay valid.
  for (auto lGap = pLine.Gaps.rbegin(); lGap != pLine.Gaps.rend(); ++lGap) {
    const std::string& lDigest = lGap->HashType == ht_md5 ? pLine.Job->MD5Text : pLine.Job->SHA256Text;
    std::string lField;
    if (lGap->Format == ofList) AppendFieldText(lField, lDigest, fSeparator, lGap->Quote);
    else AppendProgramField(lField, lDigest, lGap->Format, cvkText);
    lText.insert(lGap->Position, lField);
  }
  return lText;
}
