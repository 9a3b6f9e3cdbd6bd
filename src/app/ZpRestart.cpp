/*
 * Skips argv[0] and reports whether any later argument starts with -R or -r.
 */
#include "app/ZpRestart.h"

namespace zp {

bool HasRestartSwitch(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() >= 2 && a[0] == '-' && (a[1] == 'R' || a[1] == 'r')) return true;
  }
  return false;
}

}  // namespace zp
