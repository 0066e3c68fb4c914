// The system's own property system: the canonical names, titles and item
// values of shell properties, where the system has one (Windows). Where it
// has none (Linux) it knows nothing, and the program's own property
// catalogue stands in for it.
#pragma once

#include <string>
#include <vector>

#include "columns/Tarn.Shell.Types.h"

namespace TPropertySystem {
// Whether the system names, describes and reads the properties; false where
// the program's catalogue does (Linux).
bool IsPresent();
// The key of a canonical name, as the system resolves it: its own lookup
// first, then the names of all its descriptions without regard to case.
// False when the system knows no such name.
bool KeyFromName(const std::string& pCanonicalName, TPropertyKey& pKey);
// The canonical name and the display title of pKey; false when the system
// has no description of it.
bool Describe(const TPropertyKey& pKey, std::string& pCanonicalName, std::string& pTitle);
// The key of every property the system describes, in the system's order.
std::vector<TPropertyKey> AllKeys();
// The value of pKey for the item at pPath as the system shows it, from the
// item's own property store; empty when the item has no such value or the
// system no description of the property.
std::string ItemText(const std::string& pPath, const TPropertyKey& pKey);
}  // namespace TPropertySystem
