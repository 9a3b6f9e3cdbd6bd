// Per-user parameters of TzpClientData: the cached text values and the typed accessors on them.
#include <filesystem>

#include "foundation/TzpSqliteDb.h"
#include "foundation/ZpTextConvert.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"

// The names under which sound paths are stored in tbParam. An enum value outside the three cases
// gives "".
const char* SoundParamName(TzpSoundParam which) {
  switch (which) {
    case TzpSoundParam::Online:
      return "onlineSoundFile";
    case TzpSoundParam::System:
      return "systemSoundFile";
    case TzpSoundParam::Msg:
      return "msgSoundFile";
  }
  return "";
}

void TzpClientData::SetParam(const std::string& name, const std::string& value) {
  std::string cached;
  // A write is skipped only when the cache already holds the same value. A name that is not cached
  // is always written, even if the table already has that value.
  if (paramCache_.Find(name, cached) && cached == value) return;
  const std::string me = Me();
  {
    TzpSqlTransaction tx(*db_);
    TzpSqlStatement up = db_->Prepare(
        "UPDATE tbParam SET value = ?3 WHERE rowid = "
        "(SELECT rowid FROM tbParam WHERE userID = ?1 AND param = ?2 LIMIT 1)");
    up.Bind(1, me).Bind(2, name).Bind(3, value);
    up.Run();
    if (db_->Changes() == 0) {
      TzpSqlStatement ins = db_->Prepare("INSERT INTO tbParam (userID, param, value) VALUES (?1, ?2, ?3)");
      ins.Bind(1, me).Bind(2, name).Bind(3, value);
      ins.Run();
    }
    tx.Commit();
  }
  // The cache is updated only after Commit, so a database error leaves it as it was.
  paramCache_.Item(name) = value;
}

std::string TzpClientData::GetParam(const std::string& name) {
  std::string value;
  // Values read from the table are not cached, so each later call for that name queries the table
  // again. A missing row reads as "".
  if (paramCache_.Find(name, value)) return value;
  TzpSqlStatement st = db_->Prepare("SELECT value FROM tbParam WHERE userID = ?1 AND param = ?2 LIMIT 1");
  st.Bind(1, Me()).Bind(2, name);
  return st.Step() ? st.ColumnText(0) : std::string();
}

// Text that StrToBoolDef cannot parse, including "", gives the parameter's default.
bool TzpClientData::Get(const TzpBoolParam& p) { return StrToBoolDef(GetParam(p.name), p.def); }

void TzpClientData::Set(const TzpBoolParam& p, bool value) { SetParam(p.name, value ? "1" : "0"); }

int32_t TzpClientData::Get(const TzpIntParam& p) { return StrToIntDef(GetParam(p.name), p.def); }

void TzpClientData::Set(const TzpIntParam& p, int32_t value) { SetParam(p.name, std::to_string(value)); }

char TzpClientData::Get(const TzpLetterParam& p) {
  const std::string v = GetParam(p.name);
  // Only the first character is used; for example, "Mx" reads as 'M'.
  return v.empty() ? p.def : v[0];
}

void TzpClientData::Set(const TzpLetterParam& p, char value) { SetParam(p.name, std::string(1, value)); }

std::string TzpClientData::Get(TzpSoundParam which) {
  const std::string path = GetParam(SoundParamName(which));
  std::error_code ec;
  // A filesystem error inside exists counts as missing. A stored path that is empty or does not
  // exist falls back to the program's own sound file.
  if (!path.empty() && std::filesystem::exists(path, ec)) return path;
  switch (which) {
    case TzpSoundParam::Online:
      return config_.GetOnlineSoundFile();
    case TzpSoundParam::System:
      return config_.GetSystemSoundFile();
    case TzpSoundParam::Msg:
      return config_.GetMsgSoundFile();
  }
  return {};
}

void TzpClientData::Set(TzpSoundParam which, const std::string& path) {
  SetParam(SoundParamName(which), path);
}
