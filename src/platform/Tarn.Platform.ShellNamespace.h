// The shell namespace: items named by display or parsing names (special
// folders such as the computer, the network and the trash, known folders,
// files), the items of a shell folder, and the few properties the listing
// reads from them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Tarn.Platform.Types.h"

// The forms of an item's name.
enum TDisplayNameFormat : uint8_t {
  dnfNormal = 0,                 // the name as the user sees it
  dnfInFolder = 1,               // the name within its folder
  dnfPath = 2,                   // the path as shown in an address bar
  dnfPhysicalPath = 3,           // the file-system path; empty when there is none
  dnfRelativeForAddressBar = 4,  // the name within its folder, as an address bar edits it
  dnfRelativeParsing = 5,        // the parsing name within its folder
  dnfAbsoluteParsing = 6,        // the full parsing name
  dnfPreferPhysical = 7,         // the file-system path when there is one, else the dnfPath form
};

// The special folders the program asks for.
enum TSpecialFolder : uint8_t { SF_DRIVES, SF_INTERNET, SF_NETWORK, SF_BITBUCKET };

// Shell attribute flags of an item.
constexpr uint32_t SFGAO_SYSTEM_FLAG = 0x1000;
constexpr uint32_t SFGAO_LINK_FLAG = 0x10000;
constexpr uint32_t SFGAO_READONLY_FLAG = 0x40000;
constexpr uint32_t SFGAO_HIDDEN_FLAG = 0x80000;
constexpr uint32_t SFGAO_FOLDER_FLAG = 0x20000000;
constexpr uint32_t SFGAO_FILESYSTEM_FLAG = 0x40000000;

// One item of the namespace.
class TShellNode {
 public:
  virtual ~TShellNode() = default;
  // The file-system path; empty when the item has none.
  virtual std::string Path() const = 0;
  virtual std::string DisplayName(TDisplayNameFormat pFormat) const = 0;
  // The path under which the program names the item: parsed again, it gives
  // the same item.
  virtual std::string DisplayPath() const = 0;
  virtual bool IsSpecialFolder(TSpecialFolder pFolder) const = 0;
  // Whether pItem lies below this folder (at any depth).
  virtual bool IsParentOf(const TShellNode& pItem) const = 0;
  // The SFGAO_* flags of the item.
  virtual uint32_t Attributes() const = 0;
  // Whether the item's contents belong to another kind of folder (a server,
  // an address range, a URL, a portable device): they are listed by the
  // enumerator that takes its DisplayPath, not by the shell folder cursor.
  virtual bool IsListedElsewhere() const { return false; }
};
using TShellNodePtr = std::shared_ptr<const TShellNode>;

// The property values of one item; a value the shell does not know is unset.
struct TShellItemValues {
  std::optional<uint32_t> FileAttributes;
  std::optional<uint64_t> Size;
  std::optional<TTarnFileTime> DateModified;  // UTC
  std::optional<TTarnFileTime> DateCreated;   // UTC
};

// The items of one shell folder, in the order the shell hands them out.
class TShellFolderItems {
 public:
  virtual ~TShellFolderItems() = default;
  // Moves to the next item; false at the end.
  virtual bool Next() = 0;
  virtual TShellNodePtr Current() const = 0;
  virtual bool IsFolder() const = 0;
  virtual TShellItemValues Values() const = 0;
};

namespace TShellNamespace {
// The item for a display or parsing name; nullptr when none can be resolved.
TShellNodePtr Parse(const std::string& pName);
// A special folder; nullptr when the system has none.
TShellNodePtr SpecialFolder(TSpecialFolder pFolder);
// The items of the folder pFolder; nullptr when it cannot be listed. With
// pShowErrors the shell may prompt the user (for credentials, say).
std::unique_ptr<TShellFolderItems> OpenFolder(const TShellNode& pFolder, bool pShowErrors);
// The names of the attached portable devices, which the computer folder
// shows beside the drives. Without a lister there are none.
void SetPortableDeviceNameLister(std::function<std::vector<std::string>()> pLister);
}  // namespace TShellNamespace

namespace TNetworkNames {
// Whether the host name or address pHost resolves to an address.
bool Resolves(const std::string& pHost);
}  // namespace TNetworkNames
