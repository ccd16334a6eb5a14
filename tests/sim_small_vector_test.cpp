// The tag's element list: one element without a heap block, and otherwise
// the vector it stands in for, across growth, copies, moves and a copy that
// throws.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "format/Project.h"

namespace {

using vardel_format::Element;
using vardel_format::SmallVector;

Element E(int32_t i, const wchar_t* s = L"") {
  Element e;
  e.i = i;
  e.s = s;
  e.comment = L"a comment long enough for a heap block of its own";
  return e;
}

std::vector<int32_t> Values(const SmallVector<Element>& v) {
  std::vector<int32_t> out;
  for (const Element& e : v) out.push_back(e.i);
  return out;
}

bool Inline(const SmallVector<Element>& v) {
  const auto* at = reinterpret_cast<const char*>(v.data());
  const auto* self = reinterpret_cast<const char*>(&v);
  return at >= self && at < self + sizeof v;
}

TEST(SmallVectorTest, OneElementStaysInside) {
  SmallVector<Element> v;
  EXPECT_TRUE(v.empty());
  v.emplace_back().i = 7;
  EXPECT_TRUE(Inline(v));
  EXPECT_EQ(1u, v.capacity());
  // Moved, the element goes along inside the new one; the old one is empty.
  SmallVector<Element> moved(std::move(v));
  EXPECT_TRUE(v.empty());
  EXPECT_TRUE(Inline(moved));
  EXPECT_EQ(std::vector<int32_t>{7}, Values(moved));
  // A vector holds no more than this one element would on the heap.
  EXPECT_LE(sizeof(SmallVector<Element>), sizeof(std::vector<Element>) + sizeof(Element));
}

TEST(SmallVectorTest, GrowsLikeAVector) {
  SmallVector<Element> v;
  v.push_back(E(0, L"zero"));
  // An argument that is an element of the full list stays valid while it grows.
  for (int k = 1; k < 100; ++k) {
    v.push_back(v.front());
    v.back().i = k;
  }
  ASSERT_EQ(100u, v.size());
  EXPECT_FALSE(Inline(v));
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(k, v[static_cast<size_t>(k)].i);
    EXPECT_EQ(L"zero", v.at(static_cast<size_t>(k)).s);
  }
  EXPECT_THROW(v.at(100), std::out_of_range);
  v.resize(3);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), Values(v));
  v.resize(5, E(9));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 9, 9}), Values(v));
  v.assign(2, E(4));
  EXPECT_EQ((std::vector<int32_t>{4, 4}), Values(v));
  v.clear();
  EXPECT_TRUE(v.empty());
  v.reserve(10);
  EXPECT_GE(v.capacity(), 10u);
  EXPECT_TRUE(v.empty());
}

TEST(SmallVectorTest, CopiesMovesAndCompares) {
  for (size_t n : {0u, 1u, 2u, 5u}) {
    SCOPED_TRACE(n);
    SmallVector<Element> v;
    for (size_t k = 0; k < n; ++k) v.push_back(E(static_cast<int32_t>(k), L"x"));
    SmallVector<Element> copy(v);
    EXPECT_TRUE(copy == v);
    if (n > 0) {
      copy.back().s = L"changed";
      EXPECT_FALSE(copy == v);
      EXPECT_EQ(L"x", v.back().s);
    }
    SmallVector<Element> assigned{E(42)};
    assigned = v;
    EXPECT_TRUE(assigned == v);
    SmallVector<Element> target{E(1), E(2), E(3)};
    target = std::move(assigned);
    EXPECT_TRUE(target == v);
    EXPECT_TRUE(assigned.empty());
    // To and from the std::vector of the users that keep one.
    const std::vector<Element> plain = v;
    EXPECT_EQ(n, plain.size());
    EXPECT_TRUE(SmallVector<Element>(plain) == v);
  }
  EXPECT_FALSE(SmallVector<Element>{E(1)} == (SmallVector<Element>{E(1), E(1)}));
}

// A value whose copies throw after a number of them, counting the live ones.
struct Fragile {
  static int live, copiesLeft;
  int v = 0;
  explicit Fragile(int value) : v(value) { ++live; }
  Fragile(const Fragile& o) : v(o.v) {
    if (copiesLeft-- == 0) throw std::runtime_error("copy");
    ++live;
  }
  Fragile(Fragile&& o) noexcept : v(o.v) { ++live; }
  ~Fragile() { --live; }
  bool operator==(const Fragile& o) const { return v == o.v; }
};
int Fragile::live = 0;
int Fragile::copiesLeft = 0;

TEST(SmallVectorTest, ACopyThatThrowsLeavesNothingBehind) {
  for (int fail = 0; fail < 4; ++fail) {
    SCOPED_TRACE(fail);
    {
      SmallVector<Fragile> v;
      for (int k = 0; k < 4; ++k) v.emplace_back(k);
      Fragile::copiesLeft = fail;
      EXPECT_THROW(SmallVector<Fragile>{v}, std::runtime_error);
      EXPECT_EQ(4, Fragile::live);
      Fragile::copiesLeft = fail;
      SmallVector<Fragile> target;
      target.emplace_back(9);
      EXPECT_THROW(target = v, std::runtime_error);
      EXPECT_EQ(1u, target.size());
      EXPECT_EQ(9, target[0].v);
      Fragile::copiesLeft = 1000;
    }
    EXPECT_EQ(0, Fragile::live);
  }
}

}  // namespace
