// Build time stamps and the web host setting of the update check.

#include "brivo/Update.h"

#include <gtest/gtest.h>

namespace {

TEST(Update, NormalizedTimestamps)
{
  EXPECT_EQ(Update::normalizeTimestamp("Dec 31 1999 23:59:59"), "1999-12-31 23:59:59");
  // Compilers pad a one-digit day with a space, which has to become a zero.
  EXPECT_EQ(Update::normalizeTimestamp("Feb  1 2030 00:00:00"), "2030-02-01 00:00:00");
  EXPECT_EQ(Update::normalizeTimestamp("May 15 2024 17:58:02"), "2024-05-15 17:58:02");
  // An unknown month name is kept as it stands.
  EXPECT_EQ(Update::normalizeTimestamp("Xyz 15 2024 17:58:02"), "2024-Xyz-15 17:58:02");
  // With the year first and fixed widths, comparing the strings compares the times.
  EXPECT_LT(Update::normalizeTimestamp("Dec 31 1999 23:59:59"),
            Update::normalizeTimestamp("Feb  1 2030 00:00:00"));
  // Eleven characters of date, a space and eight of time.
  EXPECT_EQ(Update::timestamp().size(), 20u);
}

TEST(Update, HostSetting)
{
  Update::t_Host a = Update::hostFromSetting("updates.example.org");
  EXPECT_EQ(a.name, "updates.example.org");
  // Without a colon the port falls back to 443.
  EXPECT_EQ(a.port, "443");
  Update::t_Host b = Update::hostFromSetting("localhost:8443");
  EXPECT_EQ(b.name, "localhost");
  EXPECT_EQ(b.port, "8443");
}

} // namespace
