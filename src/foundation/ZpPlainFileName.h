#pragma once
// Received file and picture names are outside input: before one is joined to a folder it is
// reduced to a plain file name that cannot leave that folder.
#include <string>
#include <string_view>

namespace zp {

// Longest file name the file systems we run on accept, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;
// What a name that reduces to nothing becomes.
inline constexpr const char* kUnnamedFile = "unnamed";

// The last component after any '/' or '\', without control characters (C0, DEL, C1), cut to
// kMaxFileNameBytes at a character boundary; "", "." and ".." become kUnnamedFile. The same
// input always gives the same name, so a writer and a later reader of one name meet.
std::string PlainFileName(std::string_view name);

}  // namespace zp
