#pragma once
// The organisation in the server's database: the company name, departments and users with their
// password hashes. Logic thread (or the administration command that opened the database).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TzpServerDb;

struct TzpDepartRow {
  std::string departID, departName, parentID, remark;
  int32_t sortIndex = 0;
};

struct TzpUserRow {
  std::string userID, loginCode, userName, departID, sign;
  int32_t headIndex = 1;
  int32_t sortIndex = 0;
  bool admin = false;
};

class TzpOrganisationRepository {
 public:
  explicit TzpOrganisationRepository(TzpServerDb& db) : db_(db) {}

  std::string Company();
  void SetCompany(const std::string& name);

  // Departments come parents first, then by sort index.
  std::vector<TzpDepartRow> Departs();
  std::optional<TzpDepartRow> FindDepart(const std::string& departID);
  // Returns the new department's id; raises std::runtime_error for an unknown parent.
  std::string AddDepart(const std::string& name, const std::string& parentID, int32_t sortIndex);

  std::vector<TzpUserRow> Users();
  std::optional<TzpUserRow> FindUser(const std::string& userID);
  std::optional<TzpUserRow> FindUserByLogin(const std::string& loginCode);
  bool UserExists(const std::string& userID);
  size_t UserCount();
  // Returns the user's id (made when the row has none); raises std::runtime_error for an unknown
  // department or a login code in use.
  std::string AddUser(const TzpUserRow& user, const std::string& passwordHash);
  std::string PasswordHash(const std::string& userID);
  void SetPasswordHash(const std::string& userID, const std::string& hash);
  void UpdateUserInfo(const std::string& userID, const std::string& userName, int32_t headIndex,
                      const std::string& sign);
  // Differs from any earlier value once departments or users may have changed, through this
  // repository or another connection to the file (an administration command while serving).
  uint64_t Version();

 private:
  TzpServerDb& db_;
  uint64_t ownChanges_ = 0;
};
