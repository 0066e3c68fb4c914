// The fixtures of the tests on Windows. Programs are run by the CLI tests
// from the Linux side (under Wine), so RunProgram has no use here.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/Tarn.TestSupport.h"

namespace fs = std::filesystem;

// Tries up to 100 random names. create_directory returns false for a name that already exists as
// well as on an error, so a folder made by someone else is never adopted and later deleted by the
// destructor.
TTempDir::TTempDir() {
  std::random_device lRandom;
  for (int lAttempt = 0; lAttempt < 100; ++lAttempt) {
    fs::path lPath = fs::temp_directory_path() / ("dirtally-test-" + std::to_string(lRandom()));
    std::error_code lError;
    if (fs::create_directory(lPath, lError)) {
      fPath = lPath.string();
      while (!fPath.empty() && (fPath.back() == '\\' || fPath.back() == '/')) fPath.pop_back();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// The error_code overload keeps a failed removal, such as a file still held open, from throwing
// out of the destructor.
TTempDir::~TTempDir() {
  std::error_code lError;
  fs::remove_all(fPath, lError);
}

void MakeDirs(const std::string& pPath) { fs::create_directories(fs::u8path(pPath)); }

void WriteFile(const std::string& pPath, const std::string& pContent) {
  fs::path lPath = fs::u8path(pPath);
  if (lPath.has_parent_path()) fs::create_directories(lPath.parent_path());
  // Binary mode keeps "\n" from becoming "\r\n", so the file holds the same bytes as pContent.
  std::ofstream lStream(lPath, std::ios::binary | std::ios::trunc);
  if (!lStream) throw std::runtime_error("cannot create " + pPath);
  lStream << pContent;
}

void SetTimes(const std::string& pPath, long long pAccess, long long pModify) {
  // Backup semantics are needed to open a folder, and the reparse point flag makes a link's own
  // times change instead of its target's.
  HANDLE lHandle = CreateFileW(fs::u8path(pPath).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (lHandle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + pPath);
  auto lToFileTime = [](long long pSeconds) {
    // Unix seconds become 100 ns ticks since 1601: 1 gives 116444736010000000. A negative value
    // wraps in the cast and the addition wraps it back, so -1 gives 116444735990000000.
    ULONGLONG lTicks = static_cast<ULONGLONG>(pSeconds) * 10000000ULL + 116444736000000000ULL;
    FILETIME lTime{static_cast<DWORD>(lTicks), static_cast<DWORD>(lTicks >> 32)};
    return lTime;
  };
  FILETIME lAccess = lToFileTime(pAccess), lModify = lToFileTime(pModify);
  // The null creation time leaves that one unchanged.
  BOOL lOk = SetFileTime(lHandle, nullptr, &lAccess, &lModify);
  CloseHandle(lHandle);
  if (!lOk) throw std::runtime_error("SetFileTime failed on " + pPath);
}

TRunResult RunProgram(const std::string&, const std::vector<std::string>&, const TRunOptions&) {
  throw std::runtime_error("RunProgram is for the CLI tests, which run on the Linux side");
}

std::vector<std::string> DropCapabilitiesPrefix() { return {}; }
bool CanDropCapabilities() { return false; }
