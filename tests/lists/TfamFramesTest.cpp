// The list frames over real model managers: what each list shows as the organisation, contact
// groups, recent contacts and teams change, and what their menus and dialogs send.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "../model/ZpModelFixture.h"
#include "lists/TfamCompany.h"
#include "lists/TfamContact.h"
#include "lists/TfamCurrent.h"
#include "lists/TfamLast.h"
#include "lists/TfamTeam.h"
#include "lists/TfrmContactGroupSetting.h"
#include "lists/TfrmTeamSetting.h"
#include "platform/ZpDateTime.h"
#include "storage/TzpClientParams.h"

namespace {

using C = TzpColumnType;
using Requests = std::vector<ZpRecordingSender::Request>;
using Ids = std::vector<std::string>;

// Rows of a list as "caption" (items) and "[caption]" (groups), depth first in display order;
// grey items end in " (grey)".
std::vector<std::string> Rows(const TzpHeadList* list) {
  std::vector<std::string> rows;
  std::function<void(const TzpHeadGroup*)> walk = [&](const TzpHeadGroup* g) {
    rows.push_back("[" + g->Caption() + "]");
    for (int i = 0; i < g->GetItemCount(); ++i)
      rows.push_back(g->GetItem(i)->Caption() + (g->GetItem(i)->Grey() ? " (grey)" : ""));
    for (int i = 0; i < g->GetGroupCount(); ++i) walk(g->GetGroupByIndex(i));
  };
  for (int i = 0; i < list->GetGroupCount(); ++i) walk(list->GetGroupByIndex(i));
  return rows;
}

class TfamFramesTest : public ZpModelTest {
 protected:
  // 总部 d1 > 研发部 d2; 市场部 d3. me in d1, 张三 u1 (d2, online), 李四 u2 (d2, offline),
  // 王五 u3 (d3, online), 赵六 u4 in an unknown department.
  void LoadOrganisation() {
    TzpDataSet d = Departs({{T("d1"), T("总部"), T(""), T(""), I(1)},
                            {T("d2"), T("研发部"), T("d1"), T(""), I(2)},
                            {T("d3"), T("市场部"), T(""), T(""), I(3)}});
    TzpDataSet u = Users({{T("me"), T("我"), T("d1"), T(""), I(1), I(0), I(1), I(0)},
                          {T("u1"), T("张三"), T("d2"), T("签名一"), I(2), I(0), I(1), I(0)},
                          {T("u2"), T("李四"), T("d2"), T(""), I(3), I(0), I(0), I(0)},
                          {T("u3"), T("王五"), T("d3"), T(""), I(4), I(0), I(1), I(1)},
                          {T("u4"), T("赵六"), T("dx"), T(""), I(5), I(0), I(1), I(0)}});
    departs.LoadFromDataSet(d);
    users.LoadFromDataSet(u);
  }
  // g1 "同事" {m1:u1, m2:u2}, g2 "" {m3:u1}; recent contacts as given.
  void LoadContacts(std::vector<std::vector<TzpFieldValue>> lasts = {}) {
    TzpDataSet g = Table({{"groupID", C::WStr}, {"groupName", C::WStr}, {"sortIndex", C::I4}},
                         {{T("g1"), T("同事"), I(1)}, {T("g2"), T(""), I(2)}});
    TzpDataSet m =
        Table({{"memberID", C::WStr}, {"groupID", C::WStr}, {"userID", C::WStr}, {"sortIndex", C::I4}},
              {{T("m1"), T("g1"), T("u1"), I(1)},
               {T("m2"), T("g1"), T("u2"), I(2)},
               {T("m3"), T("g2"), T("u1"), I(1)}});
    TzpDataSet l = Table({{"userID", C::WStr}, {"lastTime", C::Date}}, std::move(lasts));
    ZpPacketPtr p = DataPacket(ZpCommand::cmdContactData, {&g, &m, &l});
    contacts.LoadFromPacket(*p, scratch, reader);
  }
  // t1 "项目组" {me, u1, u2}, t2 "" {me, u3}.
  void LoadTeams() {
    TzpDataSet t =
        Table({{"teamID", C::WStr}, {"teamName", C::WStr}, {"remark", C::WStr}, {"lastTime", C::Date}},
              {{T("t1"), T("项目组"), T(""), D(2)}, {T("t2"), T(""), T(""), D(1)}});
    TzpDataSet m =
        Table({{"teamID", C::WStr}, {"userID", C::WStr}, {"sortIndex", C::I4}}, {{T("t1"), T("me"), I(1)},
                                                                                 {T("t1"), T("u1"), I(2)},
                                                                                 {T("t1"), T("u2"), I(3)},
                                                                                 {T("t2"), T("me"), I(1)},
                                                                                 {T("t2"), T("u3"), I(2)}});
    ZpPacketPtr p = DataPacket(ZpCommand::cmdTeamList, {&t, &m});
    teams.OnTeamList(*p, scratch, reader);
  }
  // The captions of a menu's entries as shown after it opened; disabled ones end in " (off)".
  static std::vector<std::string> Entries(QMenu* menu) {
    emit menu->aboutToShow();
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || !a->isVisible()) continue;
      out.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (off)") +
                    (a->isChecked() ? " (on)" : ""));
    }
    return out;
  }
  static QAction* Entry(QMenu* menu, const char* caption) {
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
      if (a->text() == QString::fromUtf8(caption)) return a;
    ADD_FAILURE() << "no entry " << caption;
    return nullptr;
  }
  ZpListContext ctx{models, *data, globals};
};

TEST_F(TfamFramesTest, CompanyListsDepartmentsDepthFirstWithOtherUsers) {
  TfamCompany frame(ctx, false, nullptr);
  frame.Subscribe();  // before any data: an empty organisation lists nothing (and does not loop)
  EXPECT_TRUE(Rows(frame.List()).empty());
  LoadOrganisation();
  // Never the logged-in user; never a user of an unknown department.
  const std::vector<std::string> all{"[总部]", "[研发部]", "张三", "李四 (grey)", "[市场部]", "王五"};
  EXPECT_EQ(Rows(frame.List()), all);

  // Presence: grey when offline, back when online; a status change of my own never lists me.
  users.ApplyUserStatus("u1", usOffline);
  EXPECT_TRUE(frame.List()->GetItem("u1")->Grey());
  users.ChangeMyStatus(usBusy);
  users.ApplyUserStatus("me", usOnline);
  EXPECT_EQ(frame.List()->GetItem("me"), nullptr);
  users.ApplyUserStatus("u1", usOnline);
  EXPECT_EQ(Rows(frame.List()), all);

  // Only online users, stored as the user's option; a user going offline then leaves the list.
  Entry(frame.List()->NoneSelectedMenu(), "只显示在线联系人(&O)")->trigger();
  EXPECT_FALSE(data->Get(zpParam::kCompanyShowOffline));
  EXPECT_EQ(Rows(frame.List()), (std::vector<std::string>{"[总部]", "[研发部]", "张三", "[市场部]", "王五"}));
  users.ApplyUserStatus("u3", usOffline);
  EXPECT_EQ(frame.List()->GetItem("u3"), nullptr);
  users.ApplyUserStatus("u2", usAway);
  EXPECT_NE(frame.List()->GetItem("u2"), nullptr);
  EXPECT_EQ(Entries(frame.List()->NoneSelectedMenu()),
            (std::vector<std::string>{"显示全部联系人(&L)", "只显示在线联系人(&O) (on)", "按序号排序(&I)",
                                      "按名称排序(&C)"}));

  // A second fill lists nobody twice.
  frame.RefreshUsers(true);
  EXPECT_EQ(frame.List()->GetGroup("d2")->GetItemCount(), 2);

  // The sort entry resorts and is stored.
  Entry(frame.List()->NoneSelectedMenu(), "按名称排序(&C)")->trigger();
  EXPECT_EQ(frame.List()->SortType(), stCaption);
  EXPECT_EQ(data->Get(zpParam::kCompanySortType), stCaption);
}

TEST_F(TfamFramesTest, PersonMenusReminderAndAddToGroup) {
  LoadOrganisation();
  LoadContacts();
  TfamCompany frame(ctx, false, nullptr);
  frame.Subscribe();
  frame.List()->SelectItem("u3");
  // Windows that are not part of the program yet leave their entries disabled.
  EXPECT_EQ(Entries(frame.List()->ItemMenu()),
            (std::vector<std::string>{"发送即时消息(&M) (off)", "发送文件(&F) (off)", "添加到常用联系人(&A)",
                                      "联系人上线提醒(&R)", "查看消息记录(&L) (off)", "查看联系人资料(&P)"}));
  Entry(frame.List()->ItemMenu(), "联系人上线提醒(&R)")->trigger();
  EXPECT_TRUE(data->GetOnlineRemind("u3"));
  EXPECT_TRUE(Entry(frame.List()->ItemMenu(), "联系人上线提醒(&R)")->isChecked());

  // One entry per group without the user; the default caption for a nameless group.
  QMenu* sub = Entry(frame.List()->ItemMenu(), "添加到常用联系人(&A)")->menu();
  ASSERT_EQ(sub->actions().size(), 2);
  EXPECT_EQ(sub->actions()[1]->text(), QStringLiteral("联系人分组"));
  TakeSent();
  sub->actions()[0]->trigger();
  EXPECT_TRUE(contacts.FindGroup("g1")->ContainsUser("u3"));
  EXPECT_EQ(TakeSent().at(0).command, ZpCommand::cmdAddContact);
}

TEST_F(TfamFramesTest, ContactGroupsFollowTheirMembersPresence) {
  LoadOrganisation();
  TfamContact frame(ctx, nullptr);
  frame.Subscribe();
  EXPECT_TRUE(frame.findChild<QWidget*>("plEmpty")->isVisibleTo(&frame)) << "no group: the empty-state panel";
  LoadContacts();
  EXPECT_FALSE(frame.findChild<QWidget*>("plEmpty")->isVisibleTo(&frame));
  EXPECT_EQ(Rows(frame.List()),
            (std::vector<std::string>{"[同事]", "张三", "李四 (grey)", "[联系人分组]", "张三"}));

  // Hiding offline users: a member going offline leaves every group it is in.
  contacts.SetShowOffline(false);
  users.ApplyUserStatus("u1", usOffline);
  EXPECT_EQ(Rows(frame.List()), (std::vector<std::string>{"[同事]", "[联系人分组]"}));
  users.ApplyUserStatus("u1", usOnline);
  EXPECT_EQ(Rows(frame.List()), (std::vector<std::string>{"[同事]", "张三", "[联系人分组]", "张三"}));

  // Selection resolves the membership to its user; deleting a member and a group reach the server.
  frame.List()->SelectItem("m3");
  EXPECT_EQ(frame.SelectedUserID(), "u1");
  TakeSent();
  Entry(frame.List()->ItemMenu(), "删除联系人(&D)")->trigger();
  EXPECT_EQ(contacts.FindMember("m3"), nullptr);
  frame.List()->SetSelectedGroupByID("g2");
  Entry(frame.List()->GroupMenu(), "删除该分组(&D)")->trigger();
  EXPECT_EQ(contacts.FindGroup("g2"), nullptr);
  const Requests sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, ZpCommand::cmdRemoveContact);
  EXPECT_EQ(sent[1].command, ZpCommand::cmdDeleteContactGroup);
}

TEST_F(TfamFramesTest, RecentContactsKeepTheNewestUpToTheLimit) {
  LoadOrganisation();
  const double day = zp::EncodeDateTime(2026, 12, 1, 9, 0, 0);
  LoadContacts({{T("u1"), D(day + 1)},
                {T("u2"), D(day + 3)},
                {T("u3"), D(day + 2)},
                {T("me"), D(day + 4)},
                {T("nobody"), D(day + 5)}});
  data->Set(zpParam::kMaxLastCount, 2);
  TfamLast frame(ctx, nullptr);
  frame.Subscribe();
  // The two newest known others, oldest first (the list's date-time order); offline ones grey.
  EXPECT_EQ(Rows(frame.List()), (std::vector<std::string>{"[隐藏分组]", "王五", "李四 (grey)"}));
  data->Set(zpParam::kMaxLastCount, 0);
  frame.RefreshLastContacts();
  EXPECT_EQ(Rows(frame.List()), (std::vector<std::string>{"[隐藏分组]"}));
}

TEST_F(TfamFramesTest, TeamsAndLeavingOne) {
  LoadOrganisation();
  TfamTeam frame(ctx, nullptr);
  frame.Subscribe();
  EXPECT_TRUE(frame.findChild<QWidget*>("plEmpty")->isVisibleTo(&frame));
  LoadTeams();
  EXPECT_EQ(Rows(frame.List()), (std::vector<std::string>{"[讨论组]", "项目组", "普通讨论组"}));
  frame.List()->SelectItem("t1");
  TakeSent();
  for (bool yes : {false, true}) {
    mainUi.quitAnswer = yes;
    Entry(frame.List()->ItemMenu(), "退出本讨论组(&Q)")->trigger();
    EXPECT_EQ(teams.FindTeam("t1") == nullptr, yes);
    EXPECT_EQ(TakeSent().size(), yes ? 1u : 0u);
  }
  EXPECT_EQ(Rows(frame.List()), (std::vector<std::string>{"[讨论组]", "普通讨论组"}));
}

TEST_F(TfamFramesTest, ConversationListClosesATeamOnlyWhenTheUserLeftIt) {
  LoadOrganisation();
  LoadTeams();
  std::vector<std::string> closed;
  ctx.closeChat = [&](const std::string& id) { closed.push_back(id); };
  TfamCurrent frame(ctx, nullptr);
  frame.Subscribe();
  ASSERT_TRUE(frame.AddUserChat("u1", false));
  ASSERT_TRUE(frame.AddTeamChat("t1", true));
  EXPECT_FALSE(frame.AddTeamChat("unknown", true));
  EXPECT_EQ(frame.SelectedTeamID(), "t1");
  EXPECT_EQ(frame.SelectedUserID(), "");
  // The team's members, without the logged-in user.
  EXPECT_EQ(Rows(frame.MemberList()), (std::vector<std::string>{"[当前组成员]", "张三", "李四 (grey)"}));

  mainUi.quitAnswer = false;
  Entry(frame.List()->ItemMenu(), "退出本讨论组(&Q)")->trigger();
  EXPECT_TRUE(closed.empty());
  EXPECT_NE(frame.List()->GetItem("t1"), nullptr);
  mainUi.quitAnswer = true;
  Entry(frame.List()->ItemMenu(), "退出本讨论组(&Q)")->trigger();
  EXPECT_EQ(closed, Ids{"t1"});
  EXPECT_EQ(frame.List()->GetItem("t1"), nullptr);

  // A user conversation has the user menu; leaving it closes the chat.
  ASSERT_TRUE(frame.SelectItem("u1"));
  Entry(frame.List()->ItemMenu(), "退出本次会话(&E)")->trigger();
  EXPECT_EQ(closed, (Ids{"t1", "u1"}));
  EXPECT_EQ(frame.List()->GetItem("u1"), nullptr);
}

TEST_F(TfamFramesTest, TeamDialogSendsOnlyNewMembers) {
  LoadOrganisation();
  LoadTeams();
  TakeSent();
  // A new team preloaded with a department: every preloaded user is a new member.
  {
    TfrmTeamSetting dialog(ctx, "", "研发部", {"u1", "u2", "nobody"});
    ASSERT_EQ(dialog.RowCount(), 2);
    EXPECT_EQ(dialog.Cell(0, "添加"), "*");
    EXPECT_EQ(dialog.Cell(0, "SortIndex"), "1");
    EXPECT_EQ(dialog.Cell(1, "SortIndex"), "2");
    EXPECT_EQ(dialog.Cell(1, "所在部门"), "研发部");
    dialog.findChild<QPushButton*>("btnOK")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const TzpTeam* team = teams.FindTeam(dialog.TeamID());
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(team->teamName, "研发部");
    ASSERT_EQ(team->items.size(), 2u);
    EXPECT_EQ(team->items[1]->userID, "u2");
    EXPECT_EQ(TakeSent().at(0).command, ZpCommand::cmdSaveTeam);
  }
  // A known team: present members cannot be removed and are not sent again; "重置" drops the
  // added ones only.
  {
    TfrmTeamSetting dialog(ctx, "t1");
    ASSERT_EQ(dialog.RowCount(), 3);
    auto* remove = dialog.findChild<QPushButton*>("btnDelete");
    dialog.Grid()->setCurrentCell(1, 3);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(dialog.AddUser("u3", "*", ""), 3);
    EXPECT_EQ(dialog.AddUser("u3", "*", ""), -1) << "listed once";
    dialog.findChild<QPushButton*>("btnReset")->click();
    EXPECT_EQ(dialog.RowCount(), 3);
    dialog.AddUser("u3", "*", "");
    dialog.Grid()->setCurrentCell(3, 3);
    EXPECT_TRUE(remove->isEnabled());
    dialog.findChild<QPushButton*>("btnOK")->click();
    EXPECT_EQ(teams.FindTeam("t1")->items.size(), 4u);
    const Requests sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The new member goes in the block of new members and in the whole team; the present ones only
    // in the whole team.
    const std::string payload(sent[0].payload.begin(), sent[0].payload.end());
    auto count = [&](const std::string& id) {
      size_t n = 0;
      for (size_t at = payload.find(id); at != std::string::npos; at = payload.find(id, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("u3"), 2u);
    EXPECT_EQ(count("u1"), 1u);
  }
}

TEST_F(TfamFramesTest, ContactGroupDialogReplacesTheGroup) {
  LoadOrganisation();
  LoadContacts();
  TakeSent();
  TfrmContactGroupSetting dialog(ctx, "g1");
  EXPECT_EQ(dialog.RowCount(), 2);
  dialog.Grid()->setCurrentCell(0, 2);
  dialog.findChild<QPushButton*>("btnDelete")->click();
  dialog.Company()->List()->SetSelectedGroupByID("d3");
  dialog.findChild<QPushButton*>("btnAdd")->click();
  EXPECT_EQ(dialog.RowCount(), 2);
  EXPECT_EQ(dialog.Cell(1, "用户姓名"), "王五");
  dialog.findChild<QPushButton*>("btnReset")->click();
  EXPECT_EQ(dialog.Cell(0, "组成员ID"), "m1");
  dialog.findChild<QPushButton*>("btnAll")->click();
  EXPECT_EQ(dialog.RowCount(), 5) << "every user once (me included: a contact group may hold anyone)";
  dialog.findChild<QPushButton*>("btnOK")->click();
  EXPECT_EQ(contacts.FindGroup("g1")->members.size(), 5u);
  EXPECT_EQ(TakeSent().at(0).command, ZpCommand::cmdSaveContactGroup);
}

}  // namespace

namespace {

TEST_F(TfamFramesTest, NoIdsNoTeamOrGroupAndTheUserIsTold) {
  LoadOrganisation();
  LoadContacts();
  TakeSent();
  const ZpUuidSource broken(tmp.Path() + "missing");
  TfrmTeamSetting team(ctx, "", "研发部", {"u1"});
  TfrmContactGroupSetting group(ctx, "", "研发部", {"u1"});
  for (TfrmMemberSetting* dialog : std::initializer_list<TfrmMemberSetting*>{&team, &group}) {
    dialog->findChild<QPushButton*>("btnOK")->click();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    auto* box = dialog->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains(QStringLiteral("没有保存")));
  }
  EXPECT_TRUE(TakeSent().empty());
  TzpTeamList teamsNow;
  teams.GetTeams(teamsNow);
  EXPECT_TRUE(teamsNow.empty());
}

}  // namespace

namespace {

// With ZPROV_SCREENSHOT_DIR set, saves conversation-list.png there.
TEST_F(TfamFramesTest, ConversationListMarksNewMessagesUntilChosen) {
  LoadOrganisation();
  LoadTeams();
  TfamCurrent frame(ctx, nullptr);
  frame.Subscribe();
  frame.resize(200, 420);
  frame.AddUserChat("u1", false);
  frame.AddUserChat("u2", false);
  frame.AddTeamChat("t1", true);
  frame.ShowMemberList(true);
  frame.SetNewMsg("u2", true);
  frame.show();
  QApplication::processEvents();
  auto rowColour = [&](const char* id) {
    TzpHeadList* list = frame.List();
    const QRect row = list->RowRect(list->GetItem(id));
    const QImage shot = list->viewport()->grab().toImage();
    return shot.pixelColor(row.right() - 4, row.bottom() - 2);
  };
  EXPECT_EQ(rowColour("u2"), TzpHeadList::kNewMsgRow);
  EXPECT_EQ(rowColour("t1"), TzpHeadList::kSelectedRow);
  if (const QString dir = qEnvironmentVariable("ZPROV_SCREENSHOT_DIR"); !dir.isEmpty()) {
    ASSERT_TRUE(frame.grab().save(QDir(dir).filePath(QStringLiteral("conversation-list.png"))));
  }

  std::vector<std::string> chosen;
  frame.OnSelected = [&](const std::string& id, int kind) {
    chosen.push_back(id + ":" + std::to_string(kind));
  };
  ASSERT_TRUE(frame.SelectItem("u2"));
  EXPECT_FALSE(frame.List()->GetItem("u2")->NewMsg());
  EXPECT_EQ(chosen, Ids{"u2:0"});
  EXPECT_FALSE(frame.MemberList()->GetItem("u1")) << "no team chosen: no members";
}

}  // namespace
