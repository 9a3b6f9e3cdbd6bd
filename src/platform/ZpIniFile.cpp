/*
 * Reads and rewrites INI files as whole lists of lines. ReadLines loads the file, and SectionName
 * and KeyValue classify each line for both the reader and the writer. IniWrite edits the list in
 * memory and writes it back through a temporary file and a rename.
 */
#include "platform/ZpIniFile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace zp {
namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool ReadLines(const std::string& file, std::vector<std::string>& lines) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Drops the CR of CRLF lines, so files with either line ending parse alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return true;
}

// "[name]" -> name; "" when the line is not a section header.
bool SectionName(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

bool KeyValue(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  // Lines starting with ';' are comments; the split is at the first '=', so a value may itself
  // contain '='.
  if (t.empty() || t[0] == ';') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

}  // namespace

std::string IniRead(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& def, size_t maxChars) {
  std::vector<std::string> lines;
  std::string result = def;
  if (ReadLines(file, lines)) {
    bool inSection = false;
    for (const auto& line : lines) {
      std::string name, k, v;
      // Every header resets inSection, so a later section of the same name is searched again, and
      // the first matching key in file order wins.
      if (SectionName(line, name)) {
        inSection = EqualNoCase(name, section);
      } else if (inSection && KeyValue(line, k, v) && EqualNoCase(k, key)) {
        // Only a matching pair is removed: "a b" gives a b, while "a b' is kept as it is.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
          v = v.substr(1, v.size() - 2);
        result = v;
        break;
      }
    }
  }
  // The cap applies to def as well as to values read from the file.
  if (result.size() > maxChars) result.resize(maxChars);
  return result;
}

bool IniWrite(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value) {
  std::vector<std::string> lines;
  ReadLines(file, lines);
  bool inSection = false, done = false;
  size_t sectionEnd = std::string::npos;  // index after the last line of the matching section
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string name, k, v;
    if (SectionName(lines[i], name)) {
      // The key is looked for only in the first matching section; the next header ends the search.
      if (inSection) break;
      inSection = EqualNoCase(name, section);
      if (inSection) sectionEnd = i + 1;
    } else if (inSection) {
      if (KeyValue(lines[i], k, v) && EqualNoCase(k, key)) {
        // The key keeps the spelling it already has in the file.
        lines[i] = k + "=" + value;
        done = true;
      } else if (!Trim(lines[i]).empty()) {
        // Tracks the last non-blank line, so a new key goes right after the section's entries and
        // before the blank lines that part it from the next section.
        sectionEnd = i + 1;
      }
    }
  }
  if (!done) {
    if (sectionEnd == std::string::npos) {
      // A blank line keeps the new section apart from the text before it.
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + value);
    } else {
      lines.insert(lines.begin() + static_cast<long>(sectionEnd), key + "=" + value);
    }
  }
  std::ostringstream out;
  for (const auto& l : lines) out << l << "\r\n";
  // Writing a temporary copy and renaming it over the file gives readers either the old or the new
  // content; the process id keeps two processes from sharing one temporary.
  std::string tmp = file + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << out.str();
    if (!f.flush()) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), file.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace zp
