#include "LibOrn/CppHelpers/SharedText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

using LibOrn::CppHelpers::SharedText;

TEST(SharedText, EqualTextsShareOneCopyHoweverTheyArrive)
{
  // Longer than the inline buffer of a std::string: a copy each would cost a heap block.
  const std::string description = "Number of perimeters printed around every layer of the brush";
  SharedText fromString(description);
  SharedText fromCString(description.c_str());
  SharedText assigned;
  assigned = std::string(description); // a temporary: the shared copy must outlive it
  SharedText copied = fromString;
  SharedText key = SharedText::unrepeated(description);
  for (const SharedText *t : {&fromCString, &assigned, &copied, &key}) {
    EXPECT_TRUE(t->sharesStorageWith(fromString));
    EXPECT_EQ(t->c_str(), fromString.c_str());
  }
  SharedText different("Number of perimeters printed around every layer of the brusH");
  EXPECT_FALSE(different.sharesStorageWith(fromString));
  EXPECT_NE(different, fromString);
  // Same bytes up to an embedded NUL are still different texts.
  const SharedText withNul(std::string("ab\0c", 4));
  EXPECT_EQ(withNul.size(), 4u);
  EXPECT_NE(withNul, SharedText("ab"));
}

TEST(SharedText, ReadsAndComparesLikeItsString)
{
  SharedText t("Brush_12");
  const std::string &asString = t;
  EXPECT_EQ(asString, "Brush_12");
  EXPECT_EQ(&asString, &t.str());
  EXPECT_STREQ(t.c_str(), "Brush_12");
  EXPECT_EQ(t.size(), 8u);
  EXPECT_FALSE(t.empty());
  EXPECT_TRUE(t == "Brush_12" && "Brush_12" == t && t == std::string("Brush_12") &&
              std::string("Brush_12") == t);
  EXPECT_TRUE(t != "Brush_1" && "Brush_1" != t && t != std::string("Brush_1") && std::string("Brush_1") != t);
  EXPECT_TRUE(SharedText("Brush_1") < t && t < std::string("Brush_2") && std::string("Brush_0") < t);
  EXPECT_TRUE("Brush_1" < t && t < "Brush_2" && !(t < "Brush_12") && !("Brush_12" < t));
  // Bytes from 0x80 up order after ASCII, as in std::string.
  const SharedText accented("\xc3\xa9");
  EXPECT_TRUE("z" < accented && !(accented < "z") && std::string("z") < accented && t < accented);
  std::ostringstream out;
  out << t;
  EXPECT_EQ(out.str(), "Brush_12");
}

TEST(SharedText, EmptyTextFromAnyRoadIsTheDefault)
{
  const SharedText none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), 0u);
  EXPECT_STREQ(none.c_str(), "");
  EXPECT_EQ(none, "");
  SharedText assigned("not empty");
  assigned = "";
  EXPECT_TRUE(assigned.sharesStorageWith(none));
  assigned = std::string();
  EXPECT_TRUE(assigned.sharesStorageWith(none));
}

TEST(SharedText, ThreadsDeclaringTheSameTextsGetTheSameCopies)
{
  // Each thread interns the same texts from its own starting point; all must agree on
  // one copy per text (a race in the pool would give two).
  const int threads = 8;
  const int texts = 200;
  std::vector<std::vector<SharedText>> got(threads, std::vector<SharedText>(texts));
  std::vector<std::thread> workers;
  for (int w = 0; w < threads; ++w) {
    workers.emplace_back([&got, w] {
      for (int k = 0; k < texts; ++k) {
        const int i = (k + 25 * w) % texts; // each thread starts elsewhere
        got[size_t(w)][size_t(i)] = "setting description shared by every brush, number " + std::to_string(i);
      }
    });
  }
  for (std::thread &t : workers) {
    t.join();
  }
  for (int w = 1; w < threads; ++w) {
    for (int i = 0; i < texts; ++i) {
      EXPECT_TRUE(got[size_t(w)][size_t(i)].sharesStorageWith(got[0][size_t(i)])) << w << " " << i;
      EXPECT_EQ(got[size_t(w)][size_t(i)],
                "setting description shared by every brush, number " + std::to_string(i));
    }
  }
}
