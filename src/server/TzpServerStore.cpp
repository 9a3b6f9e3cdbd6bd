/*
 * Opens the database and builds each repository over the same connection. Members are initialised
 * in declaration order with db_ first, so each repository gets a live connection and is destroyed
 * before it.
 */
#include "server/TzpServerStore.h"

std::unique_ptr<TzpServerStore> TzpServerStore::Open(const std::string& dataDir, TzpStoreOpen how) {
  return std::unique_ptr<TzpServerStore>(new TzpServerStore(TzpServerDb::Open(dataDir, how)));
}

TzpServerStore::TzpServerStore(std::unique_ptr<TzpServerDb> db)
    : db_(std::move(db)),
      org_(*db_),
      teams_(*db_),
      contacts_(*db_),
      kept_(*db_),
      files_(*db_),
      offers_(*db_) {}
