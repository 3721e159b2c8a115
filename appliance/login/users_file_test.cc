/*
 * Tests the users file and session tokens, giving each fixture test a fresh temporary directory in
 * which path_ starts out absent. The cases cover setting and checking passwords, the stored hash
 * format and file mode, replacing one user among others, malformed lines, missing files, name
 * validation and the shape of tokens.
 */
#include "appliance/login/users_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "appliance/login/token.h"
#include "tests/support/process.h"

namespace {

using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::remove_tree;
using testing_support::write_file;

class UsersFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); path_ = dir_ + "/users"; }
  void TearDown() override { remove_tree(dir_); }
  std::string dir_;
  std::string path_;
};

TEST_F(UsersFileTest, SetThenCheckAcceptsOnlyTheRightPassword) {
  ASSERT_EQ(users_set(path_.c_str(), "admin", "s3cret pw"), 0);
  EXPECT_EQ(users_check(path_.c_str(), "admin", "s3cret pw"), 1);
  EXPECT_EQ(users_check(path_.c_str(), "admin", "s3cret"), 0);
  EXPECT_EQ(users_check(path_.c_str(), "admin", ""), 0);
  EXPECT_EQ(users_check(path_.c_str(), "Admin", "s3cret pw"), 0);
  EXPECT_EQ(users_check(path_.c_str(), "adm", "s3cret pw"), 0);
}

TEST_F(UsersFileTest, StoresYescryptHashWithMode0600) {
  ASSERT_EQ(users_set(path_.c_str(), "admin", "pw"), 0);
  std::string text = read_file(path_);
  EXPECT_EQ(text.rfind("admin:$y$", 0), 0u) << text;
  // The password must not show up in plain text at the end of the user's line, because only its
  // hash is stored.
  EXPECT_EQ(text.find("pw\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UsersFileTest, ReplacingOneUserKeepsTheOthers) {
  ASSERT_EQ(users_set(path_.c_str(), "admin", "one"), 0);
  ASSERT_EQ(users_set(path_.c_str(), "guest", "two"), 0);
  ASSERT_EQ(users_set(path_.c_str(), "admin", "three"), 0);
  EXPECT_EQ(users_check(path_.c_str(), "admin", "one"), 0);
  EXPECT_EQ(users_check(path_.c_str(), "admin", "three"), 1);
  EXPECT_EQ(users_check(path_.c_str(), "guest", "two"), 1);
  std::string text = read_file(path_);
  // find and rfind agree only when "admin:" occurs once, which shows that the old line was dropped
  // rather than joined by a second one.
  EXPECT_EQ(text.find("admin:"), text.rfind("admin:")) << "one line per user";
}

TEST_F(UsersFileTest, MalformedLinesAndPrefixNamesDoNotMatch) {
  ASSERT_EQ(users_set(path_.c_str(), "admin", "pw"), 0);
  std::string good = read_file(path_);
  // A line without a colon, a line whose name only starts with "admin", and a hash-less entry.
  write_file(path_, "garbage line\nadministrator:" + good.substr(6) + "root:\n" + good);
  EXPECT_EQ(users_check(path_.c_str(), "admin", "pw"), 1);
  // Lines match on the whole name before the colon, so "administrator" finds its own line and
  // never admin's.
  EXPECT_EQ(users_check(path_.c_str(), "administrator", "pw"), 1);
  // The hash-less entry is found, but its empty hash matches no password, not even the empty one.
  EXPECT_EQ(users_check(path_.c_str(), "root", ""), 0);
  // "garbage line" has no colon, so hash_for never returns it and the name counts as unknown.
  EXPECT_EQ(users_check(path_.c_str(), "garbage line", "pw"), 0);
}

TEST_F(UsersFileTest, MissingFileIsAnErrorForCheckButNotForSet) {
  // Checking needs the file to exist, while setting reads an absent file as empty. Only a missing
  // directory makes setting fail, because the temporary file cannot be created beside the target.
  EXPECT_EQ(users_check(path_.c_str(), "admin", "pw"), -1);
  EXPECT_EQ(users_set(path_.c_str(), "admin", "pw"), 0);
  EXPECT_EQ(users_set((dir_ + "/no/such/dir/users").c_str(), "admin", "pw"), -1);
}

TEST(UserNameTest, AcceptsOnlyShortPlainNames) {
  struct Case {
    std::string name;
    bool want;
  } cases[] = {
      {"admin", true},          {"a.b_c-9", true},  {std::string(32, 'x'), true},
      {"", false},              {std::string(33, 'x'), false}, {"ad:min", false},
      {"ad min", false},        {"a\"b", false},    {"a\nb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(user_name_valid(c.name.c_str()), c.want) << c.name;
  // The invalid name is refused before any file is read or written, so the path is never created.
  EXPECT_EQ(users_set("/tmp/never-written", "bad:name", "pw"), -1);
}

TEST(TokenTest, SixtyFourAlphanumericCharactersAndNeverTheSame) {
  char a[kTokenLength + 1];
  char b[kTokenLength + 1];
  ASSERT_EQ(make_token(a), 0);
  ASSERT_EQ(make_token(b), 0);
  EXPECT_EQ(strlen(a), kTokenLength);
  EXPECT_EQ(strspn(a, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            kTokenLength);
  // Two draws coming out equal is treated as practically impossible.
  EXPECT_STRNE(a, b);
}

}  // namespace
