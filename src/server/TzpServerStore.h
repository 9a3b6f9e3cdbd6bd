#pragma once
// The server's persistent state: one database under the data folder and the repositories over
// it. Owned by the host (serve) or by one administration command; the thread that uses it owns
// it (the logic thread while serving).
#include <memory>
#include <string>

#include "server/TzpContactRepository.h"
#include "server/TzpDirectOfferRepository.h"
#include "server/TzpKeptPacketRepository.h"
#include "server/TzpOrganisationRepository.h"
#include "server/TzpServerDb.h"
#include "server/TzpStoredFileRepository.h"
#include "server/TzpTeamRepository.h"

class TzpServerStore {
 public:
  // Opens the database of the data folder (see TzpServerDb::Open).
  static std::unique_ptr<TzpServerStore> Open(const std::string& dataDir, TzpStoreOpen how);

  TzpServerDb& Db() { return *db_; }
  TzpOrganisationRepository& Org() { return org_; }
  TzpTeamRepository& Teams() { return teams_; }
  TzpContactRepository& Contacts() { return contacts_; }
  TzpKeptPacketRepository& Kept() { return kept_; }
  TzpStoredFileRepository& Files() { return files_; }
  TzpDirectOfferRepository& Offers() { return offers_; }

 private:
  explicit TzpServerStore(std::unique_ptr<TzpServerDb> db);

  std::unique_ptr<TzpServerDb> db_;
  TzpOrganisationRepository org_;
  TzpTeamRepository teams_;
  TzpContactRepository contacts_;
  TzpKeptPacketRepository kept_;
  TzpStoredFileRepository files_;
  TzpDirectOfferRepository offers_;
};
