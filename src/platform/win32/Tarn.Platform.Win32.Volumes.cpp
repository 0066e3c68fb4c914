/*
 * Finds the drives by trying each letter from A to Z, and asks the shell for the display name of
 * the folder that holds them. The two functions share no state, but ListDrives changes the error
 * mode while it runs.
 */
#include "platform/win32/Tarn.Platform.Win32.h"

#include <shlobj.h>
#include <shellapi.h>

#include "platform/Tarn.Platform.Volumes.h"

namespace TVolumes {
std::vector<TDriveInfo> ListDrives() {
  std::vector<TDriveInfo> lDrives;
  // Asking about a drive without a medium must not bring up a dialog.
  UINT lOldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  for (wchar_t lLetter = L'A'; lLetter <= L'Z'; ++lLetter) {
    const wchar_t lRoot[] = {lLetter, L':', L'\\', 0};
    UINT lType = GetDriveTypeW(lRoot);
    // These types mean the letter has no usable root.
    if (lType == DRIVE_NO_ROOT_DIR || lType == DRIVE_UNKNOWN) continue;
    TDriveInfo lDrive;
    lDrive.Name = WideToUtf8(std::wstring_view(lRoot, 2));
    lDrive.Path = WideToUtf8(std::wstring_view(lRoot, 3));
    wchar_t lLabel[MAX_PATH + 1] = {0};
    // On failure, as with an empty card reader, the drive is still listed, with no label from
    // here.
    if (GetVolumeInformationW(lRoot, lLabel, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
      lDrive.Label = WideToUtf8(lLabel);
    lDrives.push_back(std::move(lDrive));
  }
  // The mode belongs to the whole process, so every way out must restore it.
  SetErrorMode(lOldMode);
  return lDrives;
}

std::string DrivesFolderName() {
  // Asked once and kept until the program ends.
  static const std::string NAME = [] {
    PIDLIST_ABSOLUTE lList = nullptr;
    std::string lName;
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &lList)) && lList != nullptr) {
      SHFILEINFOW lInfo = {};
      if (SHGetFileInfoW(reinterpret_cast<LPCWSTR>(lList), 0, &lInfo, sizeof lInfo, SHGFI_PIDL | SHGFI_DISPLAYNAME))
        lName = WideToUtf8(lInfo.szDisplayName);
      CoTaskMemFree(lList);
    }
    return lName.empty() ? std::string("Computer") : lName;
  }();
  return NAME;
}
}  // namespace TVolumes
