#include <gtest/gtest.h>

#include <utility>

#include "foundation/TzpRef.h"

namespace {

// A counted object that records what the handle did to it.
struct Counted {
  int refs = 1;  // born with one reference, as packets and units are
  int addRefs = 0;
  int releases = 0;
  bool destroyed = false;
  void AddRef() {
    ++refs;
    ++addRefs;
  }
  void Release() {
    ++releases;
    if (--refs == 0) destroyed = true;
  }
};

using Ref = TzpRef<Counted>;

}  // namespace

TEST(TzpRef, AdoptTakesOverShareTakesItsOwn) {
  Counted c;
  {
    Ref adopted = Ref::Adopt(&c);
    EXPECT_EQ(c.refs, 1);
    EXPECT_EQ(c.addRefs, 0);
    Ref shared = Ref::Share(&c);
    EXPECT_EQ(c.refs, 2);
    EXPECT_EQ(adopted.get(), &c);
    EXPECT_TRUE(adopted == shared);
  }
  EXPECT_EQ(c.releases, 2);
  EXPECT_TRUE(c.destroyed);
}

TEST(TzpRef, CopyAddsMoveHandsOver) {
  Counted c;
  Ref a = Ref::Adopt(&c);
  Ref b = a;  // copy
  EXPECT_EQ(c.refs, 2);
  Ref m = std::move(a);  // move: no count change, the source is empty
  EXPECT_EQ(c.refs, 2);
  EXPECT_FALSE(a);
  Ref assigned;
  assigned = b;  // copy-assign into an empty handle
  EXPECT_EQ(c.refs, 3);
  assigned = std::move(m);  // move-assign over a handle of the same object: one goes
  EXPECT_EQ(c.refs, 2);
  assigned = assigned;  // self-assignment keeps the count
  EXPECT_EQ(c.refs, 2);
  b.Reset();
  EXPECT_EQ(c.refs, 1);
  EXPECT_FALSE(c.destroyed);
  assigned = nullptr;
  EXPECT_EQ(c.refs, 0);
  EXPECT_TRUE(c.destroyed);
  EXPECT_EQ(c.addRefs, c.releases - 1);  // every reference taken was given back, and the first
}

TEST(TzpRef, AssignReleasesTheOldObject) {
  Counted x, y;
  Ref r = Ref::Adopt(&x);
  r = Ref::Adopt(&y);
  EXPECT_TRUE(x.destroyed);
  EXPECT_FALSE(y.destroyed);
  EXPECT_EQ(r.get(), &y);
}

TEST(TzpRef, DetachGivesTheReferenceAway) {
  Counted c;
  Counted* raw;
  {
    Ref r = Ref::Adopt(&c);
    raw = r.Detach();
    EXPECT_FALSE(r);
  }
  EXPECT_EQ(raw, &c);
  EXPECT_EQ(c.releases, 0);  // the taker owns it now
  EXPECT_EQ(c.refs, 1);
  Ref back = Ref::Adopt(raw);  // and hands it back
  back.Reset();
  EXPECT_TRUE(c.destroyed);
}

TEST(TzpRef, EmptyHandlesDoNothing) {
  Ref empty;
  Ref fromNull = nullptr;
  Ref shared = Ref::Share(nullptr);
  Ref copy = shared;
  EXPECT_FALSE(empty || fromNull || shared || copy);
  EXPECT_EQ(copy.Detach(), nullptr);
  empty.Reset();
}
