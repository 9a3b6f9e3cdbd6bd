#pragma once
// The restart switch: a program started again after a change of user or a forced logout gets
// "-R" and does not log in by itself. Any argument whose first two characters are "-R" in any
// case counts. No Qt: the arguments are read before Qt takes its own out of them.
#include <string>
#include <vector>

namespace zp {

inline constexpr char kRestartSwitch[] = "-R";

// True when an argument after the program name begins with "-R" or "-r".
bool HasRestartSwitch(const std::vector<std::string>& args);

}  // namespace zp
