#include "platform/Tarn.Platform.PropertySystem.h"

// Linux has no property system of its own: the program's catalogue names
// the properties and its readers read them.
namespace TPropertySystem {
bool IsPresent() { return false; }
bool KeyFromName(const std::string&, TPropertyKey&) { return false; }
bool Describe(const TPropertyKey&, std::string&, std::string&) { return false; }
std::vector<TPropertyKey> AllKeys() { return {}; }
std::string ItemText(const std::string&, const TPropertyKey&) { return std::string(); }
}  // namespace TPropertySystem
