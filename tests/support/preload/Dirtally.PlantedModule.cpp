// A module planted where a program might look for its readers' module: when
// it is loaded, its constructor leaves a file beside it, named as the module
// with ".ran" added, so that a test sees whether the program ran its code.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {
__attribute__((constructor)) void LeaveMark() {
  Dl_info lInfo{};
  if (dladdr(reinterpret_cast<void*>(&LeaveMark), &lInfo) == 0 || lInfo.dli_fname == nullptr) return;
  const std::string lMark = std::string(lInfo.dli_fname) + ".ran";
  const int lFd = open(lMark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (lFd >= 0) close(lFd);
}
}  // namespace
