#include "app/Dirtally.DigestWindow.h"

#include <algorithm>

#include "app/Dirtally.RecordWriter.h"
#include "columns/Tarn.Columns.Values.h"
#include "messages/Tarn.Console.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.System.h"

void ComputeDigestTexts(const std::string& pPath, bool pMD5, bool pSHA256, std::string& pMD5Text,
                        std::string& pSHA256Text) {
  try {
    if (pMD5 && pSHA256) {
      TMD5Hash lMD5;
      TSHA256Hash lSHA256;
      THashUtils::Calculate(pPath, lMD5, lSHA256);
      pMD5Text = lMD5.ToString();
      pSHA256Text = lSHA256.ToString();
    } else if (pMD5) {
      pMD5Text = TMD5::Calculate(pPath);
    } else if (pSHA256) {
      pSHA256Text = TSHA256::Calculate(pPath);
    }
  } catch (const ETarnCryptHashException&) {
    // Content that faulted while being read has no digest.
    pMD5Text.clear();
    pSHA256Text.clear();
  } catch (const EOSError& lError) {
    pMD5Text = pSHA256Text = TrimDirectionMarks(lError.Message());
  }
}

bool TDigestWindow::Enabled() {
  std::optional<std::string> lValue = TProcess::GetEnv("DIRTALLY_PARALLEL");
  return !lValue || *lValue != "0";
}

unsigned TDigestWindow::DefaultWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

TDigestWindow::TDigestWindow(unsigned pWorkers, size_t pMaxLines, std::string pSeparator)
    : fMaxLines(std::max<size_t>(pMaxLines, 1)), fSeparator(std::move(pSeparator)) {
  for (unsigned i = 0; i < std::max(pWorkers, 1u); ++i) fWorkers.emplace_back([this] { Work(); });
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
  for (auto& lWorker : fWorkers) lWorker.join();
}

void TDigestWindow::Work() {
  for (;;) {
    std::shared_ptr<TJob> lJob;
    {
      std::unique_lock<std::mutex> lLock(fLock);
      fWorkReady.wait(lLock, [this] { return fStopping || !fJobs.empty(); });
      if (fJobs.empty()) return;
      lJob = std::move(fJobs.front());
      fJobs.pop_front();
    }
    std::string lMD5, lSHA256;
    ComputeDigestTexts(lJob->Path, lJob->MD5, lJob->SHA256, lMD5, lSHA256);
    {
      std::lock_guard<std::mutex> lLock(fLock);
      lJob->MD5Text = std::move(lMD5);
      lJob->SHA256Text = std::move(lSHA256);
      lJob->Done = true;
    }
    fJobDone.notify_all();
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

void TDigestWindow::AddLine(std::string pLine, std::vector<TDigestGap> pGaps, const std::string& pPath) {
  auto lJob = std::make_shared<TJob>();
  lJob->Path = pPath;
  for (const TDigestGap& lGap : pGaps) {
    lJob->MD5 = lJob->MD5 || lGap.HashType == ht_md5;
    lJob->SHA256 = lJob->SHA256 || lGap.HashType == ht_sha256;
  }
  {
    std::lock_guard<std::mutex> lLock(fLock);
    fJobs.push_back(lJob);
  }
  fWorkReady.notify_one();
  fLines.push_back({std::move(pLine), std::move(pGaps), std::move(lJob)});
  WriteHead(fLines.size() >= fMaxLines);
}

void TDigestWindow::Drain() {
  while (!fLines.empty()) WriteHead(true);
}

void TDigestWindow::WriteHead(bool pWait) {
  std::string lOut;
  while (!fLines.empty()) {
    TLine& lHead = fLines.front();
    if (lHead.Job) {
      std::unique_lock<std::mutex> lLock(fLock);
      if (!lHead.Job->Done) {
        // Only the first line is waited for, and only when asked; what is
        // ready behind it goes out with it.
        if (!pWait || !lOut.empty()) break;
        fJobDone.wait(lLock, [&] { return lHead.Job->Done; });
      }
    }
    lOut += Fill(lHead);
    fLines.pop_front();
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
    AppendFieldText(lField, lDigest, fSeparator, lGap->Quote);
    lText.insert(lGap->Position, lField);
  }
  return lText;
}
