// The computer's drives: the roots of its real file systems.
#pragma once

#include <string>
#include <vector>

// One drive of the computer: a drive letter on Windows, the mount point of a
// real file system elsewhere.
struct TDriveInfo {
  std::string Name;   // "C:", or the mount point "/home"
  std::string Path;   // the root as a folder path: "C:\", "/home"
  std::string Label;  // the file system's label; empty when it has none or it is unknown
};

namespace TVolumes {
// The drives that exist, in the system's order: drive letters A to Z, or the
// mount points of block-device and network file systems in mount order, each
// once and only when it is a folder.
std::vector<TDriveInfo> ListDrives();
// The system's display name of the folder that lists the drives.
std::string DrivesFolderName();
}  // namespace TVolumes
