// The program's side of the readers' module: finding and loading it once,
// and the platform calls that go through it.
#include "platform/posix/Tarn.Platform.Posix.Readers.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "messages/Tarn.Debug.h"
#include "messages/Tarn.Messages.MessageManager.h"
#include "platform/Tarn.Platform.Shell.h"
#include "platform/Tarn.Platform.System.h"

#ifndef DIRTALLY_MODULE_RELATIVE_DIR
// Relative to the executable's folder: a program in /usr/bin looks in
// /usr/bin/../lib/x86_64-linux-gnu/dirtally.
#define DIRTALLY_MODULE_RELATIVE_DIR "../lib/x86_64-linux-gnu/dirtally"
#endif

namespace {
constexpr const char* MODULE_NAME = "dirtally-readers.so";

// The folder of the running executable; empty when the system does not say.
std::string ExecutableFolder() {
  std::string lPath(4096, '\0');
  const ssize_t lLength = readlink("/proc/self/exe", lPath.data(), lPath.size());
  // readlink cuts a long path without an error and adds no terminator, so a completely filled
  // buffer counts as failure and the returned length sets the string's size.
  if (lLength <= 0 || static_cast<size_t>(lLength) >= lPath.size()) return std::string();
  lPath.resize(static_cast<size_t>(lLength));
  const size_t lSlash = lPath.rfind('/');
  return lSlash == std::string::npos ? std::string() : lPath.substr(0, lSlash);
}

// pPath with its "." and ".." parts taken out by the text alone: the
// executable's folder the system names holds no link that ".." could leave.
std::string WithoutDotParts(const std::string& pPath) {
  std::vector<std::string> lParts;
  size_t lStart = 0;
  while (lStart <= pPath.size()) {
    size_t lEnd = pPath.find('/', lStart);
    if (lEnd == std::string::npos) lEnd = pPath.size();
    const std::string lPart = pPath.substr(lStart, lEnd - lStart);
    lStart = lEnd + 1;
    if (lPart.empty() || lPart == ".") continue;
    if (lPart == "..") {
      if (!lParts.empty()) lParts.pop_back();
      continue;
    }
    lParts.push_back(lPart);
  }
  std::string lOut;
  for (const std::string& lPart : lParts) lOut += "/" + lPart;
  return lOut.empty() ? "/" : lOut;
}

// Where the module is looked for: beside the executable (the build tree),
// then in the program's own library folder relative to it (an installed
// program). DIRTALLY_MODULE_DIR names the one folder to use instead. A
// program with raised rights takes no folder from the environment and no
// module from a build tree: only the installed one.
std::vector<std::string> ModuleCandidates() {
  const std::string lFolder = ExecutableFolder();
  if (TProcess::HasRaisedRights()) {
    if (lFolder.empty()) return {};
    return {WithoutDotParts(lFolder + "/" DIRTALLY_MODULE_RELATIVE_DIR "/" + MODULE_NAME)};
  }
  if (auto lGiven = TProcess::GetEnv("DIRTALLY_MODULE_DIR"); lGiven && !lGiven->empty())
    return {*lGiven + "/" + MODULE_NAME};
  if (lFolder.empty()) return {};
  return {lFolder + "/" + MODULE_NAME, lFolder + "/" DIRTALLY_MODULE_RELATIVE_DIR "/" + MODULE_NAME};
}

// Whether only root can change the file pPath (absolute, without "." or
// "..") and what it is loaded from: it and every folder on the way to it
// belong to root, none is writable by its group or by others, and none is
// a symbolic link. A file that is not there answers false with pMissing set;
// otherwise pWhy says what another user could change.
bool OnlyRootCanChange(const std::string& pPath, bool& pMissing, std::string& pWhy) {
  pMissing = false;
  int lFd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string lSoFar = "/";
  size_t lStart = 1;
  for (;;) {
    if (lFd < 0) {
      pWhy = lSoFar + ": " + std::strerror(errno);
      return false;
    }
    struct stat lStatus;
    const bool lLast = lStart > pPath.size();
    if (fstat(lFd, &lStatus) != 0) {
      pWhy = lSoFar + ": " + std::strerror(errno);
      close(lFd);
      return false;
    }
    const char* lFault = nullptr;
    if (S_ISLNK(lStatus.st_mode)) lFault = "is a symbolic link";
    else if (lLast ? !S_ISREG(lStatus.st_mode) : !S_ISDIR(lStatus.st_mode)) lFault = "is no plain file";
    else if (lStatus.st_uid != 0) lFault = "does not belong to root";
    else if ((lStatus.st_mode & (S_IWGRP | S_IWOTH)) != 0) lFault = "is writable by others than root";
    if (lFault != nullptr) {
      pWhy = lSoFar + " " + lFault;
      close(lFd);
      return false;
    }
    if (lLast) {
      close(lFd);
      return true;
    }
    size_t lEnd = pPath.find('/', lStart);
    if (lEnd == std::string::npos) lEnd = pPath.size();
    const std::string lName = pPath.substr(lStart, lEnd - lStart);
    lStart = lEnd + 1;
    const int lNext = openat(lFd, lName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int lError = errno;
    close(lFd);
    lFd = lNext;
    errno = lError;
    lSoFar = pPath.substr(0, lEnd);
    if (lFd < 0 && lError == ENOENT) {
      pMissing = true;
      return false;
    }
  }
}

const TReaderCalls* LoadModule(std::string& pWhy) {
  const std::vector<std::string> lCandidates = ModuleCandidates();
  for (const std::string& lPath : lCandidates) {
    // One that is not there is passed over; one that is there and cannot be
    // loaded is the answer.
    if (TProcess::HasRaisedRights()) {
      // With raised rights the module runs with them: it must be a file
      // that no one but root can have put there.
      bool lMissing = false;
      std::string lWhy;
      if (!OnlyRootCanChange(lPath, lMissing, lWhy)) {
        if (lMissing) continue;
        pWhy = lPath + ": not loaded by a program that runs with more rights than its user, since " + lWhy;
        return nullptr;
      }
    } else if (access(lPath.c_str(), F_OK) != 0) {
      continue;
    }
    void* lModule = dlopen(lPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lModule == nullptr) {
      const char* lWhy = dlerror();
      pWhy = lWhy != nullptr ? lWhy : lPath + ": cannot be loaded";
      return nullptr;
    }
    auto lEntry = reinterpret_cast<const TReaderCalls* (*)()>(dlsym(lModule, "DirtallyReaderCalls"));
    const TReaderCalls* lCalls = lEntry != nullptr ? lEntry() : nullptr;
    if (lCalls == nullptr || lCalls->Size != sizeof(TReaderCalls) || std::strcmp(lCalls->Version, DIRTALLY_VERSION) != 0) {
      pWhy = lPath + ": not the module of this program's version " DIRTALLY_VERSION;
      return nullptr;
    }
    TDebug::Write("Readers' module loaded: " + lPath);
    return lCalls;
  }
  pWhy = "no " + std::string(MODULE_NAME) + " in";
  for (size_t i = 0; i < lCandidates.size(); ++i)
    pWhy += (i == 0 ? " " : " or ") + lCandidates[i].substr(0, lCandidates[i].rfind('/'));
  return nullptr;
}
}  // namespace

const TReaderCalls* TReaderModule::Calls() {
  // The static's initializer runs once, even when several threads arrive together; the others wait
  // for it. A failure is kept as nullptr too, so loading is not tried again and the error is not
  // repeated.
  static const TReaderCalls* sCalls = [] {
    std::string lWhy;
    const TReaderCalls* lCalls = LoadModule(lWhy);
    if (lCalls == nullptr) {
      TProgramParts::RecordLoadError(ERROR_MOD_NOT_FOUND_CODE);
      TCommonMessageManager::WriteError(
          "Error 126: " + TrimmedSystemErrorMessage(ERROR_MOD_NOT_FOUND_CODE) + ": " + lWhy +
          ". Document, photo, PDF, audio and video properties and file type names are left empty; devices, "
          "computers announced on the network and WebDAV folders cannot be listed");
    }
    return lCalls;
  }();
  return sCalls;
}

// Without the module this returns false and leaves pProperties as it was; ReadPdf and the image
// and media readers do the same.
bool TDocumentInfo::Read(const std::string& pPath, TDocumentProperties& pProperties) {
  const TReaderCalls* lCalls = TReaderModule::Calls();
  return lCalls != nullptr && lCalls->ReadDocument(pPath, pProperties);
}

bool TDocumentInfo::ReadPdf(const std::string& pPath, TDocumentProperties& pProperties) {
  const TReaderCalls* lCalls = TReaderModule::Calls();
  return lCalls != nullptr && lCalls->ReadPdf(pPath, pProperties);
}

bool TImageInfo::Read(const std::string& pPath, TImageProperties& pProperties) {
  const TReaderCalls* lCalls = TReaderModule::Calls();
  return lCalls != nullptr && lCalls->ReadImage(pPath, pProperties);
}

bool TMediaInfo::Read(const std::string& pPath, TMediaProperties& pProperties) {
  const TReaderCalls* lCalls = TReaderModule::Calls();
  return lCalls != nullptr && lCalls->ReadMedia(pPath, pProperties);
}

// An empty name stands for a missing module, so callers need no separate error path.
std::string TFileTypeInfo::GetTypeName(const std::string& pExtension) {
  const TReaderCalls* lCalls = TReaderModule::Calls();
  return lCalls != nullptr ? lCalls->GetTypeName(pExtension) : std::string();
}

std::string TFileTypeInfo::GetMimeType(const std::string& pExtension) {
  const TReaderCalls* lCalls = TReaderModule::Calls();
  return lCalls != nullptr ? lCalls->GetMimeType(pExtension) : std::string();
}

namespace TPortableDevices {
TDeviceResult CreateSystemManager(std::shared_ptr<IDeviceManager>& pManager) {
  const TReaderCalls* lCalls = TReaderModule::Calls();
  if (lCalls == nullptr) {
    // Drops any manager the caller passed in, so that a failure does not leave an older one in
    // use.
    pManager.reset();
    return DeviceResultFromWin32(ERROR_MOD_NOT_FOUND_CODE);
  }
  return lCalls->CreateDeviceManager(pManager);
}

void SystemPause(uint32_t pMilliseconds) {
  // Split because tv_nsec must stay below one second: 1500 ms become 1 s and 500000000 ns.
  struct timespec lWait {
    static_cast<time_t>(pMilliseconds / 1000), static_cast<long>(pMilliseconds % 1000) * 1000000L
  };
  // When a signal interrupts the sleep, nanosleep stores the time left in lWait, so the next round
  // waits only for the rest.
  while (nanosleep(&lWait, &lWait) != 0 && errno == EINTR) {}
}
}  // namespace TPortableDevices
