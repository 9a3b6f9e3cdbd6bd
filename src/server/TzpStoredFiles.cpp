/*
 * Deletes a stored file everywhere it lives: first from every file session's download list, then
 * its bytes, then its record. It also marks a team file done once its count of pending members
 * reaches zero.
 */
#include "server/TzpStoredFiles.h"

#include <vector>

#include "server/TzpFileConnections.h"
#include "server/TzpFileDisk.h"
#include "server/TzpServerIds.h"
#include "server/TzpServerLog.h"
#include "server/TzpStoredFileRepository.h"

void TzpStoredFiles::Delete(int64_t keyID, const std::string& why) {
  for (TzpFileSession* s : connections_.All())
    std::erase_if(s->downloads, [&](const TzpFileDownload& d) { return d.keyID == keyID; });
  disk_.Remove(keyID);
  files_.DeleteStoredFile(keyID);
  zpserver::Log("stored file " + std::to_string(keyID) + " deleted: " + why);
}

void TzpStoredFiles::CheckTeamFileDone(int64_t keyID) {
  // Each call counts again, so a file already done gets a new doneAt.
  if (files_.PendingTeamFileRecipients(keyID) == 0) files_.SetStoredFileDone(keyID, zpserver::NowSeconds());
}
