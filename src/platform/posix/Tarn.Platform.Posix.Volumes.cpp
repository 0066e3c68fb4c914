/*
 * Lists the mounted drives of a Linux system with their volume labels. ListDrives reads the
 * kernel's mount table as text and hands it to RealMountsFromMountInfo, which works on that text
 * alone and keeps mounts backed by a device, zfs or a network file system. Until ListDrives
 * replaces it, the Label of each entry carries the mount source, which LabelOf needs to find the
 * udev link. Mount points that are not folders are dropped on the way.
 */
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/Tarn.Platform.Volumes.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string DecodeOctalEscapes(std::string_view pText) {
  std::string lOut;
  for (size_t i = 0; i < pText.size(); ++i) {
    // Three digits must follow the backslash; otherwise it is copied as it stands. "\040" gives
    // 0*64 + 4*8 + 0 = 32, a blank.
    if (pText[i] == '\\' && i + 3 < pText.size() &&
        std::all_of(pText.begin() + static_cast<long>(i) + 1, pText.begin() + static_cast<long>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      lOut += static_cast<char>((pText[i + 1] - '0') * 64 + (pText[i + 2] - '0') * 8 + (pText[i + 3] - '0'));
      i += 3;
    } else {
      lOut += pText[i];
    }
  }
  return lOut;
}

// /dev/disk/by-label writes unsafe characters as \xHH.
std::string DecodeHexEscapes(std::string_view pText) {
  auto lHex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string lOut;
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText[i] == '\\' && i + 3 < pText.size() && pText[i + 1] == 'x' && lHex(pText[i + 2]) >= 0 &&
        lHex(pText[i + 3]) >= 0) {
      // "\x20" gives 2*16 + 0 = 32, a blank; the loop's own step then passes the fourth character.
      lOut += static_cast<char>(lHex(pText[i + 2]) * 16 + lHex(pText[i + 3]));
      i += 3;
    } else {
      lOut += pText[i];
    }
  }
  return lOut;
}

bool IsNetworkFileSystem(std::string_view pType) {
  // Types are compared whole, so each variant, such as "nfs4" beside "nfs", needs its own entry.
  static constexpr std::array<std::string_view, 10> TYPES = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "glusterfs", "fuse.sshfs", "afs", "9p"};
  return std::find(TYPES.begin(), TYPES.end(), pType) != TYPES.end();
}

std::string RealPathOf(const std::string& pPath) {
  char lBuffer[PATH_MAX];
  // A path that cannot be resolved is answered unchanged, so callers always have something to
  // compare.
  return realpath(pPath.c_str(), lBuffer) ? std::string(lBuffer) : pPath;
}

// The label of the block device pSource, from the links udev keeps.
std::string LabelOf(const std::string& pSource) {
  if (!pSource.starts_with("/dev/")) return std::string();
  const std::string lDevice = RealPathOf(pSource);
  const std::string lFolder = "/dev/disk/by-label";
  DIR* lDir = opendir(lFolder.c_str());
  if (lDir == nullptr) return std::string();
  std::string lLabel;
  while (struct dirent* lEntry = readdir(lDir)) {
    std::string lName = lEntry->d_name;
    if (lName == "." || lName == "..") continue;
    // Both sides are resolved because the label entry is a link and the mount source may be one
    // too, as with /dev/mapper names.
    if (RealPathOf(lFolder + "/" + lName) == lDevice) {
      lLabel = DecodeHexEscapes(lName);
      break;
    }
  }
  closedir(lDir);
  return lLabel;
}
}  // namespace

std::vector<TDriveInfo> RealMountsFromMountInfo(const std::string& pMountInfo) {
  std::vector<TDriveInfo> lDrives;
  std::istringstream lLines(pMountInfo);
  std::string lLine;
  while (std::getline(lLines, lLine)) {
    std::istringstream lFields(lLine);
    std::vector<std::string> lParts;
    std::string lField;
    while (lFields >> lField) lParts.push_back(lField);
    // The number of optional fields before the "-" varies, so type and source are counted from the
    // separator, while the mount point is always the fifth field. The line needs the separator and
    // two fields after it.
    auto lSeparator = std::find(lParts.begin(), lParts.end(), "-");
    if (lParts.size() < 5 || lSeparator == lParts.end() || lParts.end() - lSeparator < 3) continue;
    const std::string& lType = *(lSeparator + 1);
    const std::string lSource = DecodeOctalEscapes(*(lSeparator + 2));
    bool lReal = lSource.starts_with("/dev/") || lType == "zfs" || IsNetworkFileSystem(lType);
    if (!lReal) continue;
    std::string lMountPoint = DecodeOctalEscapes(lParts[4]);
    // The first mount at a path wins; later ones at the same path are skipped.
    if (std::any_of(lDrives.begin(), lDrives.end(),
                    [&](const TDriveInfo& pDrive) { return pDrive.Path == lMountPoint; }))
      continue;
    lDrives.push_back(TDriveInfo{lMountPoint, lMountPoint, lSource});
  }
  return lDrives;
}

namespace TVolumes {
std::vector<TDriveInfo> ListDrives() {
  std::ifstream lIn("/proc/self/mountinfo");
  std::stringstream lText;
  // If the mount table cannot be read, the text stays empty and so does the list.
  lText << lIn.rdbuf();
  std::vector<TDriveInfo> lDrives;
  for (TDriveInfo& lDrive : RealMountsFromMountInfo(lText.str())) {
    // A file mounted over a file (a container's /etc/hosts) is no drive.
    struct stat lStat;
    if (stat(lDrive.Path.c_str(), &lStat) != 0 || !S_ISDIR(lStat.st_mode)) continue;
    // The mount source goes in and the label comes out; a network source such as "host:/share"
    // gets an empty label.
    lDrive.Label = LabelOf(lDrive.Label);
    lDrives.push_back(std::move(lDrive));
  }
  return lDrives;
}

std::string DrivesFolderName() { return "Computer"; }
}  // namespace TVolumes
