#pragma once
// The life of stored files across their record and their bytes: deleting one (and stopping its
// downloads), and marking a team file done once no member is left to serve. Logic thread.
#include <cstdint>
#include <string>

class TzpFileConnections;
class TzpFileDisk;
class TzpStoredFileRepository;

class TzpStoredFiles {
 public:
  TzpStoredFiles(TzpStoredFileRepository& files, TzpFileDisk& disk, TzpFileConnections& connections)
      : files_(files), disk_(disk), connections_(connections) {}

  // Deletes the stored file and stops its downloads; chunks already written finish.
  void Delete(int64_t keyID, const std::string& why);
  // Marks a team file done once no member is left to serve.
  void CheckTeamFileDone(int64_t keyID);

 private:
  TzpStoredFileRepository& files_;
  TzpFileDisk& disk_;
  TzpFileConnections& connections_;
};
