/*
 * Seeds an empty store from fixed tables of departments, users, teams and contact groups, and
 * returns each account with its password. Passwords are chosen and hashed first, on two threads,
 * before anything is written. All rows then go in under one savepoint that is committed only after
 * the last insert. Tables refer to each other by short keys and logins, which are turned into
 * generated IDs through maps filled as rows are inserted. An entry can therefore refer only to a
 * department or user inserted earlier.
 */
#include "server/TzpDemoOrganisation.h"

#include <future>
#include <map>
#include <stdexcept>

#include "platform/ZpDateTime.h"
#include "server/TzpServerIds.h"
#include "server/TzpServerStore.h"

namespace zpserver {
namespace {

constexpr size_t kDemoPasswordLength = 10;
// Head pictures are numbered 1 to 40, and users cycle through them in list order.
constexpr int32_t kHeadPictures = 40;

struct DemoDepart {
  const char* key;
  const char* name;
  const char* parent;
};

struct DemoUser {
  const char* login;
  const char* name;
  const char* depart;
  const char* sign;
  bool admin;
};

struct DemoTeam {
  const char* name;
  const char* creator;
  std::vector<const char*> members;
};

struct DemoGroup {
  const char* owner;
  const char* name;
  std::vector<const char*> members;
};

const DemoDepart kDeparts[] = {
    {"office", "总经理办公室", nullptr}, {"rd", "研发中心", nullptr},   {"client", "客户端组", "rd"},
    {"server", "服务器组", "rd"},        {"test", "测试组", "rd"},      {"market", "市场部", nullptr},
    {"finance", "财务部", nullptr},      {"hr", "人事行政部", nullptr},
};

const DemoUser kUsers[] = {
    {"zhangwei", "张伟", "office", "有事请留言", true},
    {"wangfang", "王芳", "office", "", false},
    {"lina", "李娜", "rd", "代码写得好，下班走得早", false},
    {"liuyang", "刘洋", "client", "", false},
    {"chenjing", "陈静", "client", "界面之美在于细节", false},
    {"yanglei", "杨磊", "client", "", false},
    {"zhaomin", "赵敏", "server", "专注服务端", false},
    {"huangyong", "黄勇", "server", "", false},
    {"zhouyan", "周燕", "server", "", false},
    {"wugang", "吴刚", "test", "没有测不出的缺陷", false},
    {"xuli", "徐丽", "test", "", false},
    {"sunhao", "孙浩", "market", "客户第一", false},
    {"hujun", "胡军", "market", "", false},
    {"guomin", "郭敏", "market", "", false},
    {"helin", "何琳", "finance", "报销请在每月五号前提交", false},
    {"gaofeng", "高峰", "finance", "", false},
    {"linting", "林婷", "hr", "", false},
    {"luobin", "罗斌", "hr", "", false},
    {"zhengjie", "郑洁", "hr", "", false},
    {"liangtao", "梁涛", "hr", "", false},
};

// The creator is not listed among the members because the team loop adds the creator separately.
const DemoTeam kTeams[] = {
    {"研发讨论组",
     "lina",
     {"liuyang", "chenjing", "yanglei", "zhaomin", "huangyong", "zhouyan", "wugang", "xuli"}},
    {"年会筹备组", "linting", {"wangfang", "sunhao", "helin", "luobin"}},
    {"周报小组", "zhangwei", {"lina", "sunhao", "helin", "linting"}},
};

const DemoGroup kGroups[] = {
    {"zhangwei", "部门负责人", {"lina", "sunhao", "helin", "linting"}},
    {"zhangwei", "办公室", {"wangfang"}},
    {"liuyang", "同组同事", {"chenjing", "yanglei"}},
    {"liuyang", "服务器组", {"zhaomin", "huangyong"}},
    {"lina", "我的团队", {"liuyang", "zhaomin", "wugang"}},
};

}  // namespace

std::vector<TzpDemoAccount> MakeDemoOrganisation(TzpServerStore& store,
                                                 const std::optional<std::string>& password,
                                                 TzpHashCost cost) {
  // Checked before any hashing or writing, so a store that already has users is left untouched.
  if (store.Org().UserCount() != 0) throw std::runtime_error("the data folder holds an organisation already");

  std::vector<TzpDemoAccount> accounts;
  for (const DemoUser& u : kUsers) {
    TzpDemoAccount a;
    a.loginCode = u.login;
    a.userName = u.name;
    a.admin = u.admin;
    // Without a given password, each account draws its own random one.
    a.password = password ? *password : RandomPassword(kDemoPasswordLength);
    accounts.push_back(std::move(a));
  }
  // Hashing is the slow part: two threads share it.
  std::vector<std::string> hashed(accounts.size());
  // Each caller takes every second index, so the two threads never write the same slot of
  // `hashed`. This thread takes 0, 2, 4 and the other takes 1, 3, 5.
  auto hashEvery = [&](size_t first) {
    for (size_t i = first; i < accounts.size(); i += 2) hashed[i] = HashPassword(accounts[i].password, cost);
  };
  std::future<void> odd = std::async(std::launch::async, hashEvery, 1);
  hashEvery(0);
  // get() waits for the other thread and rethrows any exception it raised, before any write
  // begins.
  odd.get();

  TzpServerSavepoint tx(store.Db());
  std::map<std::string, std::string> departIds, departNames, userIds;
  int32_t sort = 0;
  for (const DemoDepart& d : kDeparts) {
    // A parent must come earlier in kDeparts; otherwise departIds.at throws std::out_of_range. For
    // example, "client" finds "rd" already mapped.
    departIds[d.key] =
        store.Org().AddDepart(d.name, d.parent ? departIds.at(d.parent) : std::string(), ++sort);
    departNames[d.key] = d.name;
  }
  // accounts was built in kUsers order, so accounts[i] and kUsers[i] describe the same user.
  for (size_t i = 0; i < accounts.size(); ++i) {
    const DemoUser& u = kUsers[i];
    TzpUserRow row;
    row.loginCode = u.login;
    row.userName = u.name;
    row.departID = departIds.at(u.depart);
    row.sign = u.sign;
    // For example, i = 0 gives 1, i = 39 gives 40 and i = 40 would give 1 again.
    row.headIndex = static_cast<int32_t>(i) % kHeadPictures + 1;
    row.sortIndex = static_cast<int32_t>(i) + 1;
    row.admin = u.admin;
    accounts[i].userID = store.Org().AddUser(row, hashed[i]);
    accounts[i].departName = departNames.at(u.depart);
    userIds[u.login] = accounts[i].userID;
  }
  const double now = zp::Now();
  for (const DemoTeam& t : kTeams) {
    TzpTeamRow team;
    team.teamID = zpserver::NewId();
    team.teamName = t.name;
    team.creatorID = userIds.at(t.creator);
    team.lastTime = now;
    store.Teams().CreateTeam(team);
    // The creator becomes a member first, then the listed members follow in order.
    store.Teams().AddTeamMember(team.teamID, team.creatorID);
    for (const char* m : t.members) store.Teams().AddTeamMember(team.teamID, userIds.at(m));
  }
  std::map<std::string, int32_t> groupSort;
  for (const DemoGroup& g : kGroups) {
    // The sort index restarts for each owner. zhangwei's two groups get 1 and 2, liuyang's get 1
    // and 2, and lina's gets 1.
    TzpContactGroupRow group{zpserver::NewId(), g.name, ++groupSort[g.owner]};
    std::vector<TzpContactMemberRow> members;
    int32_t memberSort = 0;
    for (const char* m : g.members)
      members.push_back({zpserver::NewId(), group.groupID, userIds.at(m), ++memberSort});
    store.Contacts().SaveContactGroup(userIds.at(g.owner), group, members);
  }
  // Commits only once every department, user, team and group is in place.
  tx.Commit();
  return accounts;
}

}  // namespace zpserver
