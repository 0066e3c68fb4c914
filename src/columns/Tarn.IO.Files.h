// File-system lookups of the columns that go beyond one stat.
#pragma once

#include <string>

#include "platform/Tarn.Platform.Errors.h"

// The target of a symbolic link, or the source of the file system mounted on
// a folder; empty when pPath is neither. A relative link target is given
// below the link's folder. With pTryParents the parent folders are looked up
// in turn, and a parent's target followed by the rest of pPath is the answer.
// Shell shortcuts do not exist here: pResolveShortcuts changes nothing.
// Raises nothing; pError (and the thread's last error) tells why there is no target.
std::string GetLinkTarget(const std::string& pPath, bool pResolveShortcuts, bool pTryParents,
                          TOSError& pError);
std::string GetLinkTarget(const std::string& pPath, bool pResolveShortcuts, bool pTryParents);
