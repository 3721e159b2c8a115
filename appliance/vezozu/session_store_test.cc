/*
 * Exercises the session store through its path functions and through OpenStore, each test on a
 * fresh temporary database. The fixture creates alice (600 s lease, token kToken) and bob (60 s
 * lease) at kNow. Two facts are read from outside the API: alice's stored expiry, from the list
 * output, and whether a call wrote the file, from SQLite's header change counter. Table-driven
 * helpers replay lease updates and throttle scenarios on a fixed clock and check each step's
 * return value and effect. A threaded test checks that concurrent login attempts are counted one
 * at a time.
 */
#include "appliance/vezozu/session_store.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace {

// Every call is given its time explicitly, so no test depends on the real clock.
const int64_t kNow = 1700000000;
// Its length also fixes the offset that alice_expiry uses to skip past the token field.
const char kToken[] = "AbC123";

class SessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir();
    db_ = dir_ + "/sub/dir/sessions.db";  // the folder is made on first use
    uam_store::NewSession alice = {"Web", "alice", inet_addr("10.1.2.3"), kToken, 600};
    // The bob check below needs his key to exceed alice's, which holds because keys come from an
    // AUTOINCREMENT column and grow with each insert.
    alice_id_ = uam_store::create(db_.c_str(), alice, kNow);
    // Bob's 60 s lease has run out by the kNow + 100 logins of a later test, which is how that
    // test sees ended rows deleted.
    uam_store::NewSession bob = {"Web", "bob", inet_addr("10.1.2.4"), "Bob", 60};
    ASSERT_GT(uam_store::create(db_.c_str(), bob, kNow), alice_id_);
  }
  void TearDown() override { testing_support::remove_tree(dir_); }

  int find(uam_session* rec, const char* service, const char* addr, const char* token,
           int64_t now = kNow) {
    return uam_store::find(db_.c_str(), rec, service, inet_addr(addr), token, now);
  }

  // Alice's expiry as the store holds it (also after it passed), through the list at kNow.
  int64_t alice_expiry() {
    char* text = nullptr;
    size_t size = 0;
    // open_memstream collects the list output in memory; text and size are valid only after
    // fclose.
    FILE* out = open_memstream(&text, &size);
    uam_store::list(db_.c_str(), out, kNow);
    fclose(out);
    std::string lines(text, size);
    free(text);
    // Searching for the token between tabs keeps a token that merely contains kToken from
    // matching.
    size_t at = lines.find(std::string("\t") + kToken + "\t");
    // Skipping sizeof kToken + 1 = 8 bytes passes the tab, the 6 token characters and the next
    // tab. The last field is expires - kNow, so adding kNow back gives the stored expiry. Since
    // list shows only rows with expires > kNow, a removed row reads as -1.
    return at == std::string::npos ? -1 : kNow + atoll(lines.c_str() + at + sizeof kToken + 1);
  }

  // The store's change counter: every committed write moves it.
  uint32_t writes() {
    unsigned char counter[4] = {};
    FILE* f = fopen(db_.c_str(), "rb");
    // Offset 24 of the SQLite file header holds the four-byte big-endian file change counter,
    // assembled below. A failed read is recorded as a test failure rather than passing unnoticed.
    if (f == nullptr || fseek(f, 24, SEEK_SET) != 0 || fread(counter, 1, 4, f) != 4) ADD_FAILURE();
    if (f != nullptr) fclose(f);
    return uint32_t{counter[0]} << 24 | counter[1] << 16 | counter[2] << 8 | counter[3];
  }

  // One extend call at time `at` with lease `lease`, and what must follow: its return value,
  // alice's stored expiry and whether the file changed.
  struct LeaseStep {
    const char* name;
    int64_t at;
    int lease;
    int want_rc;
    int64_t want_expiry;  // as stored afterwards
    bool want_write;
  };
  void run_lease_steps(const std::vector<LeaseStep>& steps) {
    for (const LeaseStep& s : steps) {
      SCOPED_TRACE(s.name);
      // The counter is read before each call, so each step judges only its own write.
      uint32_t before = writes();
      EXPECT_EQ(s.want_rc, uam_store::extend(db_.c_str(), alice_id_, "alice", kToken, s.lease, s.at));
      EXPECT_EQ(s.want_expiry, alice_expiry());
      EXPECT_EQ(s.want_write, writes() != before);
    }
  }

  std::string dir_, db_;
  int alice_id_ = 0;
};

TEST_F(SessionStoreTest, MatchFillsRecord) {
  ASSERT_GT(alice_id_, 0);
  uam_session rec;
  // Filling the record with 0x55 shows that find clears the fields it does not set, such as
  // preamble.
  memset(&rec, 0x55, sizeof rec);
  ASSERT_EQ(1, find(&rec, "Web", "10.1.2.3", kToken));
  EXPECT_STREQ("alice", rec.user);
  EXPECT_STREQ(kToken, rec.token);
  EXPECT_EQ(alice_id_, rec.session_id);
  EXPECT_EQ(600, rec.lease_seconds);
  EXPECT_EQ(inet_addr("10.1.2.3"), rec.addr);
  EXPECT_EQ(0, rec.preamble);
}

TEST_F(SessionStoreTest, LookupsThatMatchNothing) {
  struct Case { const char* service; const char* addr; const char* token; int64_t now; };
  // Each case differs from alice's session in just one respect: the time, the address, the token
  // or the service.
  const Case cases[] = {
      {"Web", "10.1.2.3", kToken, kNow + 600},      // lease ran out
      {"Web", "10.1.2.4", kToken, kNow},            // another address
      {"Web", "10.1.2.3", "AbC12", kNow},           // a prefix of the token
      {"Web", "10.1.2.3", "abc123", kNow},          // tokens are case-sensitive
      {"Web", "10.1.2.3", "", kNow},
      {"Shell", "10.1.2.3", kToken, kNow},
      {"Web", "255.255.255.255", kToken, kNow},     // INADDR_NONE: no address
      {"Web", "10.1.2.3", "AbC123;x", kNow},        // not a token at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.addr + " " + c.token);
    uam_session rec;
    memset(&rec, 0x55, sizeof rec);
    EXPECT_EQ(0, find(&rec, c.service, c.addr, c.token, c.now));
    EXPECT_STREQ("", rec.user);  // a lookup without match leaves a cleared record
    EXPECT_EQ(0, rec.session_id);
    EXPECT_EQ(0, rec.lease_seconds);
  }
}

TEST_F(SessionStoreTest, LeaseUpdateExtendsLiveSessionOnly) {
  const char* db = db_.c_str();
  // Extended at kNow + 500 by 600 seconds: alive at kNow + 1000, gone at kNow + 1100.
  EXPECT_EQ(0, uam_store::extend(db, alice_id_, "bob", kToken, 600, kNow + 500));
  EXPECT_EQ(0, uam_store::extend(db, alice_id_, "alice", "Bob", 600, kNow + 500));
  // The step for a 600 s lease is 60 s. The stored kNow + 600 lies 500 s before the wanted kNow +
  // 1100, so the lease is stale and gets written.
  EXPECT_EQ(1, uam_store::extend(db, alice_id_, "alice", kToken, 600, kNow + 500));
  uam_session rec;
  EXPECT_EQ(1, find(&rec, "Web", "10.1.2.3", kToken, kNow + 1000));
  EXPECT_EQ(0, find(&rec, "Web", "10.1.2.3", kToken, kNow + 1100));
  // A lease that has run out is not revived.
  EXPECT_EQ(0, uam_store::extend(db, alice_id_, "alice", kToken, 600, kNow + 1100));
}

// A lease update writes only when it moves the expiry by at least the refresh step: a tenth
// of the lease, 1 to 60 s. Alice was made at kNow with a 600 s lease (step 60 s).
TEST_F(SessionStoreTest, LeaseUpdateWritesOnlyWhenItMovesTheExpiryByAStep) {
  // At kNow + 59 the wanted expiry is kNow + 659; the stored kNow + 600 is above 659 - 60, so it
  // counts as fresh. At kNow + 60 it is not above 600, so the lease is written. A 30 s lease at
  // kNow + 120 wants kNow + 150, below the stored kNow + 660, so it is moved back.
  run_lease_steps({
      {"at once", kNow, 600, 1, kNow + 600, false},
      {"within the step", kNow + 59, 600, 1, kNow + 600, false},
      {"a full step later", kNow + 60, 600, 1, kNow + 660, true},
      {"again within the step", kNow + 119, 600, 1, kNow + 660, false},
      {"a shorter lease moves it back at once", kNow + 120, 30, 1, kNow + 150, true},
      {"within a 30 s lease's step (3 s)", kNow + 122, 30, 1, kNow + 150, false},
      {"a 30 s lease's full step", kNow + 123, 30, 1, kNow + 153, true},
      {"a 5 s lease moves every second", kNow + 124, 5, 1, kNow + 129, true},
      {"the same second", kNow + 124, 5, 1, kNow + 129, false},
      {"the next second", kNow + 125, 5, 1, kNow + 130, true},
      {"ran out: not revived, nothing written", kNow + 130, 600, 0, kNow + 130, false},
  });
}

TEST_F(SessionStoreTest, LeaseUpdateNearTheEndOfTheLifetime) {
  const int64_t end = kNow + uam_store::kSessionLifetimeSeconds;
  const int day = 24 * 3600;
  // Wanted is MIN(now + lease, end). At end - 30 that is end, equal to the stored value, so fresh.
  // At end - 630 it is end - 30, below the stored end, so moved back. At end - 110 it is end, 100
  // s past the stored end - 100, so written. A day's lease still has a 60 s step, because the step
  // is capped.
  run_lease_steps({
      {"a day's lease is cut to the lifetime", kNow + 100, day, 1, end, true},
      {"at the cap: nothing to write", end - 30, 600, 1, end, false},
      {"a lease ending before the cap", end - 630, 600, 1, end - 30, true},
      {"the cap within a step: nothing to write", end - 31, 600, 1, end - 30, false},
      {"a lease ending further before the cap", end - 700, 600, 1, end - 100, true},
      {"moved to the cap, not past it", end - 110, 600, 1, end, true},
      {"at the cap with a day's lease", end - 1, day, 1, end, false},
      {"lifetime over", end, day, 0, end, false},
  });
}

// Within alice's refresh step, where no write would be due: each part of the key still counts.
TEST_F(SessionStoreTest, LeaseUpdateWithinTheStepStillNeedsTheWholeKey) {
  // The zero lease fails the range check in extend before the store is read; the other cases fail
  // the key match.
  struct Case { const char* name; int id; const char* user; const char* token; int lease; };
  const Case cases[] = {
      {"another user", alice_id_, "bob", kToken, 600},
      {"another token", alice_id_, "alice", "Bob", 600},
      {"another key", alice_id_ + 1, "alice", kToken, 600},
      {"no lease", alice_id_, "alice", kToken, 0},
  };
  for (const Case& c : cases) {
    uint32_t before = writes();
    EXPECT_EQ(0, uam_store::extend(db_.c_str(), c.id, c.user, c.token, c.lease, kNow + 10))
        << c.name;
    EXPECT_EQ(before, writes()) << c.name;
    EXPECT_EQ(kNow + 600, alice_expiry()) << c.name;
  }
}

TEST_F(SessionStoreTest, CreateRefusesBadValuesAndEndRemoves) {
  const char* db = db_.c_str();
  const std::string long_user(128, 'u'), long_token(65, 'T');
  // The first case is well formed but reuses kToken, so the UNIQUE token column makes the insert
  // fail. The others fail validation: an empty user, 128 bytes of user (one past the 127 allowed),
  // INADDR_NONE, a blank in the token, 65 token characters, and a zero lease.
  const uam_store::NewSession bad[] = {
      {"Web", "carol", inet_addr("10.0.0.1"), kToken, 60},            // token taken
      {"Web", "", inet_addr("10.0.0.1"), "T1", 60},
      {"Web", long_user.c_str(), inet_addr("10.0.0.1"), "T2", 60},
      {"Web", "carol", INADDR_NONE, "T3", 60},
      {"Web", "carol", inet_addr("10.0.0.1"), "T 4", 60},
      {"Web", "carol", inet_addr("10.0.0.1"), long_token.c_str(), 60},
      {"Web", "carol", inet_addr("10.0.0.1"), "T5", 0},
  };
  for (const auto& s : bad) EXPECT_EQ(-1, uam_store::create(db, s, kNow)) << s.user;
  // end matches on the token alone; a second call finds no row and returns 0, not -1.
  EXPECT_EQ(1, uam_store::end(db, kToken));
  EXPECT_EQ(0, uam_store::end(db, kToken));
  uam_session rec;
  EXPECT_EQ(0, find(&rec, "Web", "10.1.2.3", kToken));
}

TEST_F(SessionStoreTest, StoreReadableByItsOwnerOnly) {
  struct stat st;
  ASSERT_EQ(0, stat(db_.c_str(), &st));
  // Masking with 0777 compares only the permission bits, not the file type.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // A store made readable by others is made private again on the next login.
  ASSERT_EQ(0, chmod(db_.c_str(), 0644));
  uam_store::NewSession carol = {"Web", "carol", inet_addr("10.1.2.5"), "Carol", 60};
  // create goes through open_writable, which applies fchmod 0600 to the existing file before
  // opening it.
  ASSERT_GT(uam_store::create(db_.c_str(), carol, kNow), 0);
  ASSERT_EQ(0, stat(db_.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(SessionStoreTest, SessionEndsAfterItsLifetimeHoweverOftenExtended) {
  const char* db = db_.c_str();
  const int64_t end = kNow + uam_store::kSessionLifetimeSeconds;
  // Extending every 500 s with a 600 s lease keeps the lease alive, and each call is 500 s past
  // the step, so it writes. Only the 12-hour limit counted from kNow can end the session.
  for (int64_t t = kNow + 500; t < end; t += 500) {
    ASSERT_EQ(1, uam_store::extend(db, alice_id_, "alice", kToken, 600, t)) << t - kNow;
  }
  uam_session rec;
  // end - 1 is the last live second, because the query requires created + lifetime > now.
  EXPECT_EQ(1, find(&rec, "Web", "10.1.2.3", kToken, end - 1));
  EXPECT_EQ(0, find(&rec, "Web", "10.1.2.3", kToken, end));
  EXPECT_EQ(0, uam_store::extend(db, alice_id_, "alice", kToken, 600, end));
  // A lease longer than the lifetime does not outlive it either.
  uam_store::NewSession long_lease = {"Web", "carol", inet_addr("10.1.2.5"), "Carol",
                                      uam_store::kMaxLeaseSeconds};
  // The insert caps expires at now + lifetime, so even a 30-day lease is gone at end.
  ASSERT_GT(uam_store::create(db, long_lease, kNow), 0);
  EXPECT_EQ(0, find(&rec, "Web", "10.1.2.5", "Carol", end));
}

TEST_F(SessionStoreTest, NewLoginEndsTheOldestBeyondTheLimitAndRemovesEndedRows) {
  const char* db = db_.c_str();
  uam_store::NewSession carol = {"Web", "carol", inet_addr("10.1.2.5"), "Carol", 600};
  ASSERT_GT(uam_store::create(db, carol, kNow), 0);
  // Her first session plus 23 new ones make 24; keeping the newest 20 by id removes her first and
  // the three oldest new ones.
  const int extra = uam_store::kMaxSessionsPerUser + 3;
  std::vector<std::string> tokens;
  for (int i = 0; i < extra; ++i) tokens.push_back("Alice" + std::to_string(i));
  for (const std::string& t : tokens) {
    uam_store::NewSession s = {"Web", "alice", inet_addr("10.1.2.3"), t.c_str(), 600};
    ASSERT_GT(uam_store::create(db, s, kNow + 100), 0);
  }
  uam_session rec;
  // kToken (alice's first) and the three oldest of the new ones ended; the newest 20 live.
  EXPECT_EQ(0, find(&rec, "Web", "10.1.2.3", kToken, kNow + 100));
  for (int i = 0; i < extra; ++i) {
    EXPECT_EQ(i >= extra - uam_store::kMaxSessionsPerUser ? 1 : 0,
              find(&rec, "Web", "10.1.2.3", tokens[i].c_str(), kNow + 100)) << i;
  }
  EXPECT_EQ(1, find(&rec, "Web", "10.1.2.5", "Carol", kNow + 100));  // another user's stays
  // Bob's lease (60 s) ran out: a later login removed his row, not just hid it.
  FILE* null_out = fopen("/dev/null", "w");
  // 20 of alice's sessions plus carol's. The first create at kNow + 100 deleted bob's row because
  // its expires of kNow + 60 had passed, so end finds nothing for his token.
  EXPECT_EQ(uam_store::kMaxSessionsPerUser + 1, uam_store::list(db, null_out, kNow + 100));
  EXPECT_EQ(0, uam_store::end(db, "Bob"));
  fclose(null_out);
}

TEST_F(SessionStoreTest, PasswordChangeEndsEveryOneOfTheUsersSessions) {
  const char* db = db_.c_str();
  uam_store::NewSession second = {"Web", "alice", inet_addr("10.9.9.9"), "Second", 600};
  ASSERT_GT(uam_store::create(db, second, kNow), 0);
  // Both of alice's sessions go, whatever their address; bob's row is untouched.
  EXPECT_EQ(2, uam_store::end_user(db, "alice"));
  uam_session rec;
  EXPECT_EQ(0, find(&rec, "Web", "10.1.2.3", kToken));
  EXPECT_EQ(0, find(&rec, "Web", "10.9.9.9", "Second"));
  EXPECT_EQ(1, find(&rec, "Web", "10.1.2.4", "Bob"));
}

// One step of a throttle scenario, on a test clock: `at` seconds after kNow, a failed
// login ('F'), a successful one ('S') or a look at the wait ('W', which must be `want`).
struct ThrottleStep {
  int64_t at;
  char what;
  std::string user;
  std::string addr;
  // Read only for 'W' steps; 'F' and 'S' steps must return 0.
  int64_t want;
};

// `count` failures at `at`, each for user (or for user<i>) from addr (or from addr<i>).
std::vector<ThrottleStep> failures(int count, int64_t at, const std::string& user,
                                   const std::string& addr, bool vary_user, bool vary_addr) {
  std::vector<ThrottleStep> steps;
  for (int i = 0; i < count; ++i) {
    steps.push_back({at, 'F', vary_user ? user + std::to_string(i) : user,
                     vary_addr ? addr + std::to_string(i) : addr, 0});
  }
  return steps;
}

// Takes both lists by value, so scenarios can be nested inline.
std::vector<ThrottleStep> then(std::vector<ThrottleStep> steps, std::vector<ThrottleStep> more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

// First case: four failures at 0 and a fifth at 10 make five. The query skips four rows ordered by
// time descending and lands on one made at 0, so the block lasts until window and the wait at 10
// is window - 10. At window, "at > now - window" excludes the failures made at 0, so the wait
// drops to 0. "Alice" counts as another name because SQLite compares text by exact bytes by
// default.
TEST_F(SessionStoreTest, LoginThrottle) {
  const int64_t window = uam_store::kLoginFailureWindowSeconds;
  const int per_pair = uam_store::kMaxLoginFailures;
  const int per_addr = uam_store::kMaxAddressLoginFailures;
  const int per_user = uam_store::kMaxUserLoginFailures;
  const int64_t known_for = uam_store::kKnownPlaceSeconds;
  struct Case {
    const char* name;
    std::vector<ThrottleStep> steps;
  } cases[] = {
      {"typos of one user stop that user at that address only",
       then(failures(per_pair - 1, 0, "alice", "10.0.0.1", false, false),
            {{10, 'W', "alice", "10.0.0.1", 0},
             {10, 'F', "alice", "10.0.0.1", 0},
             {10, 'W', "alice", "10.0.0.1", window - 10},
             {10, 'W', "alice", "10.0.0.9", 0},
             {10, 'W', "bob", "10.0.0.1", 0},
             {10, 'W', "Alice", "10.0.0.1", 0},
             {window - 1, 'W', "alice", "10.0.0.1", 1},
             {window, 'W', "alice", "10.0.0.1", 0}})},
      {"one address trying many names is stopped for every name there",
       then(failures(per_addr - 1, 20, "user", "10.7.7.7", true, false),
            {{20, 'W', "carol", "10.7.7.7", 0},
             {20, 'F', "dave", "10.7.7.7", 0},
             {20, 'W', "carol", "10.7.7.7", window},
             {20, 'W', "carol", "10.7.7.8", 0}})},
      {"guessing spread over many addresses is capped per user",
       then(failures(per_user - 1, 30, "alice", "10.9.0.", false, true),
            {{30, 'W', "alice", "10.8.0.1", 0},
             {30, 'F', "alice", "10.8.0.2", 0},
             {30, 'W', "alice", "10.8.0.1", window},
             {30, 'W', "bob", "10.8.0.1", 0}})},
      {"the owner's known place is not held by the others' failures",
       then(then({{0, 'S', "alice", "127.0.0.1", 0}},
                 failures(per_user, 5, "alice", "10.9.0.", false, true)),
            then(failures(per_addr, 5, "other", "127.0.0.1", true, false),
                 {{6, 'W', "alice", "10.8.0.1", window - 1},
                  {6, 'W', "alice", "127.0.0.1", 0},
                  {6, 'W', "bob", "127.0.0.1", window - 1}}))},
      {"a known place still counts the user's own failures there",
       then(then({{0, 'S', "alice", "127.0.0.1", 0}},
                 failures(per_pair, 1, "alice", "127.0.0.1", false, false)),
            {{2, 'W', "alice", "127.0.0.1", window - 1}})},
      {"a known place is forgotten after its time",
       then(then({{0, 'S', "alice", "127.0.0.1", 0}},
                 failures(per_addr, known_for - 10, "other", "127.0.0.1", true, false)),
            {{known_for - 1, 'W', "alice", "127.0.0.1", 0},
             {known_for, 'W', "alice", "127.0.0.1", window - 10}})},
      {"a success forgets the failures from its address only",
       then(then(failures(per_pair - 1, 0, "alice", "10.0.0.1", false, false),
                 failures(per_pair - 1, 0, "alice", "10.0.0.2", false, false)),
            {{1, 'S', "alice", "10.0.0.1", 0},
             {2, 'F', "alice", "10.0.0.1", 0},
             {2, 'F', "alice", "10.0.0.2", 0},
             {3, 'W', "alice", "10.0.0.1", 0},
             {3, 'W', "alice", "10.0.0.2", window - 3}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each scenario starts from an empty store. Removing the temporary folder also drops the
    // fixture's sessions, and the first step of each scenario recreates the folder and file.
    testing_support::remove_tree(dir_);
    const char* db = db_.c_str();
    for (const ThrottleStep& step : c.steps) {
      int64_t at = kNow + step.at;
      in_addr_t addr = inet_addr(step.addr.c_str());
      std::string where = std::string(1, step.what) + " " + step.user + "@" + step.addr +
                          " at +" + std::to_string(step.at);
      if (step.what == 'F') {
        // A counted attempt returns 0 and has already written its failure row, so an 'F' step
        // needs no further call.
        ASSERT_EQ(0, uam_store::begin_login_attempt(db, step.user.c_str(), addr, at)) << where;
      } else if (step.what == 'S') {
        ASSERT_EQ(0, uam_store::login_succeeded(db, step.user.c_str(), addr, at)) << where;
      } else {
        EXPECT_EQ(step.want, uam_store::login_wait(db, step.user.c_str(), addr, at)) << where;
      }
    }
  }
}

// Each attempt checks and inserts inside one BEGIN IMMEDIATE transaction, and the busy timeout
// makes the others queue. The first five each see fewer than five failures and are counted; the
// other seven see five and must wait.
TEST_F(SessionStoreTest, LoginsSentSideBySideAreCountedOneByOne) {
  std::vector<std::thread> threads;
  std::atomic<int> allowed{0}, refused{0};
  for (int i = 0; i < 12; ++i) {
    threads.emplace_back([&] {
      int64_t wait = uam_store::begin_login_attempt(db_.c_str(), "alice", inet_addr("10.8.0.1"), kNow);
      if (wait == 0) ++allowed;
      if (wait > 0) ++refused;  // a store error counts as neither
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(uam_store::kMaxLoginFailures, allowed.load());
  EXPECT_EQ(12 - uam_store::kMaxLoginFailures, refused.load());
}

// A store kept open answers as a fresh open of the file now at its path would: it sees
// other writers' changes, follows a file put in its place, and a removed store is missing.
TEST_F(SessionStoreTest, OpenStoreFollowsTheFileAtItsPath) {
  uam_store::OpenStore store(db_.c_str());
  uam_session rec;
  ASSERT_EQ(1, store.find(&rec, "Web", inet_addr("10.1.2.3"), kToken, kNow));
  // At kNow + 300 a 600 s lease wants kNow + 900, 300 s past the stored kNow + 600 and beyond the
  // 60 s step, so the new expiry is written.
  EXPECT_EQ(1, store.extend(alice_id_, "alice", kToken, 600, kNow + 300));
  EXPECT_EQ(kNow + 900, alice_expiry());

  ASSERT_EQ(1, uam_store::end(db_.c_str(), kToken));  // another process signs alice out
  // The path still names the same file, so the open connection is kept, and its next query sees
  // the other writer's deletion.
  EXPECT_EQ(0, store.find(&rec, "Web", inet_addr("10.1.2.3"), kToken, kNow));
  EXPECT_EQ(0, store.extend(alice_id_, "alice", kToken, 600, kNow + 300));

  std::string other = dir_ + "/other.db";
  uam_store::NewSession carol = {"Web", "carol", inet_addr("10.1.2.5"), "Carol", 600};
  int carol_id = uam_store::create(other.c_str(), carol, kNow);
  ASSERT_GT(carol_id, 0);
  // rename puts a different inode at the path, so acquire sees a new device and inode pair and
  // reopens. Bob's session existed only in the replaced file.
  ASSERT_EQ(0, rename(other.c_str(), db_.c_str()));
  ASSERT_EQ(1, store.find(&rec, "Web", inet_addr("10.1.2.5"), "Carol", kNow));
  EXPECT_EQ(carol_id, rec.session_id);
  EXPECT_EQ(0, store.find(&rec, "Web", inet_addr("10.1.2.4"), "Bob", kNow));

  ASSERT_EQ(0, unlink(db_.c_str()));
  // With the file gone, acquire reports it missing: find answers 0, while extend returns -1 for
  // any state other than open.
  EXPECT_EQ(0, store.find(&rec, "Web", inet_addr("10.1.2.5"), "Carol", kNow));
  EXPECT_EQ(-1, store.extend(carol_id, "carol", "Carol", 600, kNow + 300));
  // acquire checks the path with stat and opens without SQLITE_OPEN_CREATE, so neither call
  // recreates the file.
  EXPECT_FALSE(testing_support::file_exists(db_));  // neither call made a store
}

// The stat in acquire fails before any open is tried, and find treats a missing store as having no
// sessions, so it returns 0 rather than -1.
TEST(SessionStoreMissing, NoStoreMeansNoSession) {
  uam_session rec;
  EXPECT_EQ(0, uam_store::find("/nonexistent/sessions.db", &rec, "Web", inet_addr("10.0.0.1"),
                               "abc", kNow));
}

}  // namespace
