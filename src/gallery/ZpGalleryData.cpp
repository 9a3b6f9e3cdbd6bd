/*
 * Fills a head list with a fixed sample: eight departments, each with three teams, plus the
 * requested number of people. Each person's name, picture, signature, grey flag and time come from
 * a seeded linear congruential generator, so every run builds the same list. People are dealt
 * round-robin over the 32 groups, and the list is sorted once at the end.
 */
#include "ZpGalleryData.h"

#include <string>

#include "ZpControls/ZpIM/TzpHeadList.h"

namespace {

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴",
                                 "徐", "孙", "胡", "朱", "高", "林", "何", "郭", "马", "罗",
                                 "梁", "宋", "郑", "谢", "韩", "唐", "冯", "于"};
const char* const kGiven[] = {"伟", "芳", "娜", "敏",   "静",   "丽",   "强", "磊",  "军",
                              "洋", "勇", "艳", "杰",   "娟",   "涛",   "明", "超",  "秀英",
                              "霞", "平", "刚", "桂英", "建华", "晓东", "雪", "云飞"};
// The empty entries give some people no signature.
const char* const kSigns[] = {"今天也要加油！",   "开会中，稍后回复", "", "专注做好一件事",
                              "出差中，请发邮件", "欢迎交流 :)",      "", "午休时间勿扰",
                              "周五发版，冲！",   "Coffee first."};
const char* const kDeparts[] = {"研发中心",   "市场部",     "销售部", "财务部",
                                "人力资源部", "客户服务部", "行政部", "产品部"};
const char* const kTeams[] = {"一组", "二组", "三组"};

// A small deterministic generator: the same sample every run.
struct Lcg {
  uint32_t state = 12345;
  // Unsigned arithmetic wraps modulo 2^32, and the seed is fixed at 12345.
  uint32_t Next() { return state = state * 1664525u + 1013904223u; }
};

}  // namespace

void FillSampleOrganisation(TzpHeadList& list, int people) {
  Lcg rng;
  const int departs = int(std::size(kDeparts));
  const int teams = int(std::size(kTeams));
  // The order is d0, d0t0, d0t1, d0t2, d1, and so on. So person 0 lands in department d0 itself,
  // and person 1 lands in its first team.
  std::vector<TzpHeadGroup*> targets;
  for (int d = 0; d < departs; ++d) {
    auto depart = std::make_unique<TzpHeadGroup>("d" + std::to_string(d), kDeparts[d], d);
    TzpHeadGroup* g = list.Add(std::move(depart), false, false);
    targets.push_back(g);
    for (int t = 0; t < teams; ++t) {
      TzpHeadGroup* sub = g->AddGroup(
          std::make_unique<TzpHeadGroup>("d" + std::to_string(d) + "t" + std::to_string(t), kTeams[t], t),
          false, false);
      targets.push_back(sub);
    }
  }
  for (int i = 0; i < people; ++i) {
    // Each person draws from rng in a fixed order: surname, given name, picture, signature, grey,
    // then time. Changing that order changes every person who follows.
    std::string name = kSurnames[rng.Next() % std::size(kSurnames)];
    name += kGiven[rng.Next() % std::size(kGiven)];
    auto item =
        std::make_unique<TzpHeadItem>("u" + std::to_string(i), name + std::to_string(i % 100), int(i % 7));
    item->SetPictureName("HEAD." + std::to_string(1 + rng.Next() % 40));
    item->SetSignature(kSigns[rng.Next() % std::size(kSigns)]);
    item->SetGrey(rng.Next() % 3 == 0);
    // Times fall between 45000.00 and 45099.99 in steps of 0.01.
    item->SetDateTime(45000 + (rng.Next() % 10000) / 100.0);
    targets[size_t(i) % targets.size()]->AddItem(std::move(item), false, false);
  }
  list.ReSort(true);
}
