/*
 * Creates a uniquely named folder under the platform's temp directory when constructed and deletes
 * it, with everything inside, when destroyed; copying is disabled so exactly one object owns each
 * folder.
 */
#pragma once
// A temporary folder for a test, removed with the object.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/ZpSystem.h"

class ZpTempDir {
 public:
  ZpTempDir() {
    std::string pattern = zp::TempDir() + "/zpst-XXXXXX";
    // mkdtemp fills in the six X characters in place, so pattern then holds the created folder's
    // name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // The trailing slash lets callers append names directly, as in Path() + "docs".
    path_ = pattern + "/";
  }
  ~ZpTempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ZpTempDir(const ZpTempDir&) = delete;
  ZpTempDir& operator=(const ZpTempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
