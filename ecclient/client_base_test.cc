// The client configuration file as both the client and its quick front read it, and the
// helper's socket name that both must find.
#include "ecclient/client_base.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ecclient/ec_session.h"
#include "ecclient/resident.h"

namespace {

const char kHash[] = "0123456789abcdef0123456789abcdef";

std::string write_config(const std::string& text) {
  char path[] = "/tmp/quick-config-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ClientConfig, ReadsTheFourKeys) {
  const std::string hash = kHash;
  struct Case {
    std::string text;
    ec_config_status want;
    std::string host;
    unsigned port, timeout;
  } cases[] = {
      {"Host=10.0.0.2\nPort=4712\nPassword=" + hash + "\n", EC_CONFIG_OK, "10.0.0.2", 4712, 5},
      {"  Port = 4712 \r\nPassword=" + hash + "\r\nTimeout= 30\r\n", EC_CONFIG_OK, "127.0.0.1", 4712, 30},
      {"Host=\nPort=1\nPassword=0123456789ABCDEF0123456789ABCDEF", EC_CONFIG_OK, "127.0.0.1", 1, 5},
      {"Port=4712\nPort=4713\nTimeout=9\nTimeout=\nPassword=" + hash, EC_CONFIG_OK, "127.0.0.1", 4713, 5},
      {"# a comment\nhost=x\nPort=65535\nPassword=" + hash, EC_CONFIG_OK, "127.0.0.1", 65535, 5},
      {"Port=0\nPassword=" + hash, EC_CONFIG_BAD_PORT, "", 0, 0},
      {"Port=65536\nPassword=" + hash, EC_CONFIG_BAD_PORT, "", 0, 0},
      {"Port=+4712\nPassword=" + hash, EC_CONFIG_BAD_PORT, "", 0, 0},
      {"Password=" + hash, EC_CONFIG_BAD_PORT, "", 0, 0},
      {"Port=4712\nPassword=" + hash + "0", EC_CONFIG_BAD_PASSWORD, "", 0, 0},
      {"Port=4712\nPassword=0123456789abcdef0123456789abcdeg", EC_CONFIG_BAD_PASSWORD, "", 0, 0},
      {"Port=4712\nPassword=" + hash + "\nTimeout=301", EC_CONFIG_BAD_TIMEOUT, "", 0, 0},
      {"Port=4712\nPassword=" + hash + "\nTimeout=0", EC_CONFIG_BAD_TIMEOUT, "", 0, 0},
      {"Host=" + std::string(256, 'h') + "\nPort=4712\nPassword=" + hash, EC_CONFIG_BAD_HOST, "", 0, 0},
      {"Host=a" + std::string(1, '\0') + "b\nPort=4712\nPassword=" + hash, EC_CONFIG_BAD_HOST, "", 0, 0},
  };
  for (const Case& c : cases) {
    std::string path = write_config(c.text);
    ec_client_config config;
    EXPECT_EQ(ec_config_read(path.c_str(), &config), c.want) << c.text;
    if (c.want == EC_CONFIG_OK) {
      EXPECT_EQ(config.host, c.host) << c.text;
      EXPECT_EQ(config.port, c.port) << c.text;
      EXPECT_EQ(config.timeout_s, c.timeout) << c.text;
      EXPECT_EQ(std::string(config.password_hash), "0123456789abcdef0123456789abcdef") << c.text;
    }
    unlink(path.c_str());
  }
  ec_client_config config;
  EXPECT_EQ(ec_config_read("/nonexistent/amulecmd.conf", &config), EC_CONFIG_UNREADABLE);
}

// The front finds the helper by the same name the client gives its socket.
TEST(ClientConfig, FrontAndClientNameTheSameSocket) {
  std::string path = write_config(std::string("Host=daemon.lan\nPort=4712\nPassword=") + kHash + "\n");
  ec::Config config;
  std::string message, socket_path, lock_path;
  ASSERT_EQ(ec::read_config(path.c_str(), &config, &message), 0) << message;
  char folder[256], front[256];
  ASSERT_EQ(ec_resident_folder(folder, sizeof folder), 0);
  // The helper's private folder, as a helper leaves it (the test root may be new).
  std::filesystem::create_directories(folder);
  ASSERT_EQ(chmod(folder, 0700), 0);
  ASSERT_TRUE(ec::resident_paths(config, false, &socket_path, &lock_path));
  ASSERT_EQ(ec_resident_file(folder, "daemon.lan", 4712, kHash, ".sock", front, sizeof front), 0);
  EXPECT_EQ(socket_path, front);
  EXPECT_EQ(socket_path.size(), std::string(folder).size() + 1 + 16 + 5);
  char tiny[8];
  EXPECT_EQ(ec_resident_file(folder, "daemon.lan", 4712, kHash, ".sock", tiny, sizeof tiny), -1);
  unlink(path.c_str());
}

TEST(ClientConfig, Md5OfEveryTailLength) {
  // The tail of the message (0 to 63 bytes past the last whole block) decides whether the
  // length goes into one or two final blocks.
  struct Case {
    std::string data, want;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    unsigned char digest[16];
    ec_md5(c.data.data(), c.data.size(), digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(std::string(hex), c.want) << c.data.size() << " bytes";
  }
}

// The mark of a daemon that did not answer: it holds runs for the marking run's timeout only.
TEST(StuckMark, HoldsForTheMarkingRunsTimeoutOnly) {
  char dir[] = "/tmp/stuck-mark-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/d.stuck";
  EXPECT_EQ(ec_daemon_stuck(path.c_str()), 0) << "no mark";
  ec_mark_stuck(path.c_str(), 5);
  EXPECT_EQ(ec_daemon_stuck(path.c_str()), 1) << "marked just now";
  struct Case {
    int ends_in_s;  // when the mark ends, from now
    int want;
  } cases[] = {{2, 1}, {300, 1}, {0, 0}, {-1, 0}, {-3600, 0}, {400, 0}};
  for (const Case& c : cases) {
    timespec times[2] = {{time(nullptr) + c.ends_in_s, 0}, {time(nullptr) + c.ends_in_s, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(ec_daemon_stuck(path.c_str()), c.want) << "ends in " << c.ends_in_s << " s";
  }
  unlink(path.c_str());
  mkdir(path.c_str(), 0700);  // not a regular file: no mark
  EXPECT_EQ(ec_daemon_stuck(path.c_str()), 0);
  rmdir(path.c_str());
  rmdir(dir);
}

}  // namespace

namespace {

// A listening socket at `path`, made by a child of this uid (or of `uid` when given); the
// child accepts one connection and ends. Returns the child.
pid_t listen_as(const std::string& path, uid_t uid, bool other) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    if (other && (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)) _exit(9);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
        chmod(path.c_str(), 0777) != 0) {
      _exit(8);
    }
    (void)!write(ready[1], "r", 1);
    int peer = accept(fd, nullptr, nullptr);
    char byte;
    (void)!read(peer, &byte, 1);  // until the caller closes
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  (void)!read(ready[0], &byte, 1);
  close(ready[0]);
  return byte == 'r' ? child : -1;
}

}  // namespace

// The front and the client hand a command only to a helper of their own user: a socket at the
// expected name that another user listens on gets nothing.
TEST(HelperConnect, OnlyTheOwnUsersHelper) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  char dir[] = "/tmp/helper-connect-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chmod(dir, 0777), 0);
  struct Case {
    const char* name;
    bool other;
    bool want_connected;
  } cases[] = {{"own", false, true}, {"other", true, false}};
  for (const Case& c : cases) {
    std::string path = std::string(dir) + "/" + c.name + ".sock";
    pid_t child = listen_as(path, 65534, c.other);
    ASSERT_GT(child, 0) << c.name;
    int fd = ec_helper_connect(path.c_str());
    EXPECT_EQ(fd >= 0, c.want_connected) << c.name;
    if (fd >= 0) close(fd);
    if (!c.want_connected) {
      // the refused end is closed: let the child's accept return
      int plain = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      path.copy(address.sun_path, sizeof address.sun_path - 1);
      (void)!connect(plain, reinterpret_cast<sockaddr*>(&address), sizeof address);
      close(plain);
    }
    waitpid(child, nullptr, 0);
    unlink(path.c_str());
  }
  EXPECT_EQ(ec_helper_connect((std::string(dir) + "/none.sock").c_str()), -1) << "no socket";
  std::string too_long(200, 'x');
  EXPECT_EQ(ec_helper_connect(too_long.c_str()), -1) << "a path longer than a socket address";
  rmdir(dir);
}
