/*
 * Checks how the text of a Linux mountinfo table is reduced to the drives shown to the user: the
 * mount point becomes both name and path, and the mount source becomes the label.
 */
#include <gtest/gtest.h>

#include "platform/Tarn.Platform.Volumes.h"
#include "platform/posix/Tarn.Platform.Posix.h"

TEST(PosixVolumes, RealFileSystemsOfMountInfoInMountOrderEachOnce) {
  // proc, tmpfs and the gvfs mount are left out, and the malformed last line is skipped. Mount 34
  // repeats the path of mount 29 and is listed once, while /etc/hosts stays although it shares
  // /dev/vda with the root. The octal escape \040 is decoded to a space.
  const std::string MOUNT_INFO =
      "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
      "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "28 27 0:25 / /run rw - tmpfs tmpfs rw\n"
      "29 27 8:17 / /mnt/usb\\040disk rw,relatime - vfat /dev/sdb1 rw\n"
      "30 27 0:40 / /srv/nfs rw - nfs4 server:/export rw\n"
      "31 27 0:41 / /home/u/share rw - cifs //nas/share rw\n"
      "32 27 0:42 / /home/u/.gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
      "33 27 254:0 /etc/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
      "34 29 8:17 / /mnt/usb\\040disk rw - vfat /dev/sdb1 rw\n"
      "35 27 0:43 / /tank/data rw - zfs tank/data rw\n"
      "garbage line\n";
  std::vector<std::string> lPaths;
  std::vector<std::string> lSources;
  for (const TDriveInfo& lDrive : RealMountsFromMountInfo(MOUNT_INFO)) {
    EXPECT_EQ(lDrive.Name, lDrive.Path);
    lPaths.push_back(lDrive.Path);
    lSources.push_back(lDrive.Label);
  }
  EXPECT_EQ(lPaths, (std::vector<std::string>{"/", "/mnt/usb disk", "/srv/nfs", "/home/u/share", "/etc/hosts",
                                              "/tank/data"}));
  EXPECT_EQ(lSources, (std::vector<std::string>{"/dev/vda", "/dev/sdb1", "server:/export", "//nas/share",
                                                "/dev/vda", "tank/data"}));
}
