/*
 * Checks the wrappers over standard Qt controls through their own setters and user-like input:
 * typed keys filtered by a character class, a masked password echo, an edit that reads as a label
 * until clicked and commits only on Return, combo items found by a string key, a memo capped in
 * characters, menu actions found by an integer tag, and tabs whose icon comes from a skin picture
 * name. Each test builds its widgets on the stack and shares no state with the others.
 */
#include "ZpControls/TzpStdControls.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ZpControls/TzpClickEdit.h"
#include "ZpControls/TzpTabCtrl.h"

namespace {

TEST(TzpEdit, CharacterFiltersAndPasswordCharacter) {
  TzpEdit digits;
  digits.SetCharFilter(cfInteger);
  // Keys outside the filter are dropped, not replaced: "12a3-4" leaves "1234", so cfInteger
  // rejects the minus sign as well as the letter.
  QTest::keyClicks(&digits, "12a3-4");
  EXPECT_EQ(digits.text(), QStringLiteral("1234"));

  TzpEdit letter;
  letter.SetCharFilter(cfLetter);
  QTest::keyClicks(&letter, "q7z");
  // Only "Q" is left from "q7z": the letter is upper-cased, and neither the digit nor the second
  // letter is kept.
  EXPECT_EQ(letter.text(), QStringLiteral("Q"));

  TzpEdit password;
  password.SetPasswordChar(QChar('*'));
  password.setText(QStringLiteral("secret"));
  EXPECT_EQ(password.displayText(), QStringLiteral("******"));
  // A null QChar turns the masking off again, so displayText shows the stored text.
  password.SetPasswordChar(QChar());
  EXPECT_EQ(password.displayText(), QStringLiteral("secret"));
}

TEST(TzpClickEdit, EditsInPlace) {
  TzpClickEdit edit;
  edit.SetEmptyText(QStringLiteral("编辑个性签名"));
  edit.setText(QStringLiteral("old"));
  edit.show();
  QSignalSpy changed(&edit, &TzpClickEdit::Changed);
  EXPECT_FALSE(edit.Editing());
  // Before the first click, key presses do not change the text.
  QTest::keyClicks(&edit, "x");
  EXPECT_EQ(edit.text(), QStringLiteral("old")) << "reads like a label until clicked";

  QTest::mouseClick(&edit, Qt::LeftButton);
  ASSERT_TRUE(edit.Editing());
  edit.selectAll();
  QTest::keyClicks(&edit, "new");
  // Escape abandons the edit: the text goes back to its value before the click, and Changed is not
  // emitted.
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_EQ(edit.text(), QStringLiteral("old"));
  EXPECT_EQ(changed.count(), 0);

  QTest::mouseClick(&edit, Qt::LeftButton);
  edit.selectAll();
  QTest::keyClicks(&edit, "new");
  // Return commits: editing ends and Changed fires once, with the new text as its first argument.
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_FALSE(edit.Editing());
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("new"));
}

TEST(TzpStdControls, KeysTagsAndLimits) {
  TzpComboBox combo;
  combo.AddItem(QStringLiteral("我在线上"), QStringLiteral("1"));
  combo.AddItem(QStringLiteral("离开"), QStringLiteral("3"));
  // SetSelectedKey reports whether the key was found; an unknown key returns false and keeps the
  // earlier selection.
  EXPECT_TRUE(combo.SetSelectedKey(QStringLiteral("3")));
  EXPECT_EQ(combo.currentText(), QStringLiteral("离开"));
  EXPECT_FALSE(combo.SetSelectedKey(QStringLiteral("9")));
  EXPECT_EQ(combo.SelectedKey(), QStringLiteral("3"));

  TzpMemo memo;
  memo.SetMaxLength(5);
  // The cap counts characters: seven CJK characters are cut to the first five.
  memo.setPlainText(QStringLiteral("一二三四五六七"));
  EXPECT_EQ(memo.toPlainText(), QStringLiteral("一二三四五"));

  TzpPopupMenu menu;
  menu.AddItem(QStringLiteral("我在线上(&O)"), 1, true);
  menu.addSeparator();
  QAction* away = menu.AddItem(QStringLiteral("离开(&A)"), 3, true);
  // ItemByTag returns the action added with that tag, and nullptr for a tag no item carries.
  EXPECT_EQ(menu.ItemByTag(3), away);
  EXPECT_EQ(menu.ItemByTag(4), nullptr);

  TzpTabCtrl tabs;
  // AddTab returns the new tab's index; its second argument names a skin picture, and a tab added
  // without one has a null icon.
  EXPECT_EQ(tabs.AddTab(QStringLiteral("常用联系人"), QStringLiteral("IMMAIN.ICON.CONTACTS")), 0);
  EXPECT_EQ(tabs.AddTab(QStringLiteral("无图标")), 1);
  EXPECT_FALSE(tabs.tabIcon(0).isNull());
  EXPECT_TRUE(tabs.tabIcon(1).isNull());
}

}  // namespace
