// cmdgate's response bytes, the request lines it feeds, its error responses and the
// executor's argument list and environment.
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <string>

#include "tests/gateway/gateway_fixture.h"

namespace gateway_test {
namespace {

// The 400 line is built from the C library's text for EINVAL, so the expected response follows
// whatever wording strerror gives; the empty line ends the header and no body follows.
const std::string kEinval = std::string("Status: 400 ") + strerror(EINVAL) + "\n\n";
const std::string kLibraryFailure = "Status: 500 Internal Server Error\n\n";

// Checks the exact feed, the executor's argument list and its environment for a plain GET, so that
// any extra line, argument or variable fails the test.
TEST_F(GatewayTest, GetRunsExecutorWithExactlyFourEntries) {
  Request request;
  request.query = "c0=amule_status&c1=amule_show_dl";
  auto r = run(request);
  EXPECT_EQ(kSuccess, r.out);
  EXPECT_EQ(0, r.exit_code);
  // Each cN becomes one line "value|js N", with N counting up from the offset (0 by default), and
  // only the final line carries " last".
  EXPECT_EQ("amule_status|js 0\namule_show_dl|js 1 last\n", recorded("stdin.txt"));
  // The single entry shows the executor is started as ./taskrun, resolved in dir_, with no
  // arguments.
  EXPECT_EQ("./taskrun\n", recorded("argv.txt"));
  // Exactly four variables: PATH, the CGI variables and NOT_FOR_THE_EXECUTOR from cgi_environment
  // are all absent. UNIQUE is empty because the request has no cookie.
  EXPECT_EQ("SERVICE=Web\nUSER=\nADDR=192.0.2.7\nUNIQUE=\n", recorded("env.txt"));
}

TEST_F(GatewayTest, PostBodyDecoded) {
  Request request;
  request.method = "POST";
  request.query = "c0=ignored";  // a POST request's parameters come from its body
  request.body = "c0=amule_search+%22big+file%22+1&c1=amule_dl_result+3&offset=5&write=1";
  // UNIQUE takes the authtok value, and the lang cookie before it is passed over.
  request.cookie = "lang=en; authtok=Tok123";
  auto r = run(request);
  EXPECT_EQ(kSuccess, r.out);
  EXPECT_EQ("amule_search \"big file\" 1|js 5\namule_dl_result 3|js 6 last\nwrite\nexit\n",
            recorded("stdin.txt"));
  EXPECT_EQ("SERVICE=Web\nUSER=\nADDR=192.0.2.7\nUNIQUE=Tok123\n", recorded("env.txt"));
}

TEST_F(GatewayTest, RequestLinesFed) {
  // 4095 bytes is the longest value that is fed; the error test refuses 4096.
  const std::string longest(4095, 'v');
  struct Case { std::string query; std::string want; };
  const Case cases[] = {
      {"c0=amule_status", "amule_status|js 0 last\n"},
      {"c0=a&c1=b&offset=10", "a|js 10\nb|js 11 last\n"},
      {"c1=b&c0=a", "a|js 0\nb|js 1 last\n"},
      {"c0=a&c1=b&c3=d", "a|js 0\nb|js 1 last\n"},  // the first gap ends the list
      {"c0=a&offset=-3", "a|js -3 last\n"},
      {"c0=a&c1=b&offset=-1", "a|js -1\nb|js 0 last\n"},
      {"c0=a&c1=b&write=1", "a|js 0\nb|js 1 last\nwrite\nexit\n"},
      {"c0=a&write=0", "a|js 0 last\n"},
      {"c0=a&write=x", "a|js 0 last\n"},  // not a number: the default
      {"c0=a%7Cb&c1=", "a|b|js 0\n|js 1 last\n"},
      {"c0=" + longest, longest + "|js 0 last\n"},  // fed whole, past 2048 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 60));
    // Removed before each run so that each comparison sees only this case's feed.
    unlink((dir_ + "/stdin.txt").c_str());
    Request request;
    request.query = c.query;
    auto r = run(request);
    EXPECT_EQ(kSuccess, r.out);
    EXPECT_EQ(c.want, recorded("stdin.txt"));
  }
}

// Every case here is refused without starting the executor, and the gateway still exits 0.
// Malformed parameters get 400, while an encoded NUL, an unknown method and the broken POST bodies
// get 500.
TEST_F(GatewayTest, ErrorResponsesBeforeTheHeader) {
  const std::string too_long(4096, 'v');
  struct Case { std::string name; Request request; std::string want; };
  std::vector<Case> cases = {
      {"no parameters", {}, kEinval},
      {"no c0", get("c1=amule_status"), kEinval},
      {"line feed", get("c0=amule_status%0Aamule_stop"), kEinval},
      {"carriage return", get("c0=amule_status%0D"), kEinval},
      {"line feed in a later value", get("c0=amule_status&c1=a%0Ab"), kEinval},
      {"longer than 4095", get("c0=" + too_long), kEinval},
      {"encoded NUL", get("c0=amule_status%00x"), kLibraryFailure},
      {"unknown method", get("c0=amule_status", "PUT"), kLibraryFailure},
  };
  Request post;
  post.method = "POST";
  post.body = "c0=amule_status";
  // Each POST case starts from a valid form body and changes one field, so only that change can
  // cause the 500.
  auto add_post = [&](const std::string& name, auto change) {
    Request r = post;
    change(r);
    cases.push_back({name, r, kLibraryFailure});
  };
  // An empty content_length makes cgi_environment leave CONTENT_LENGTH unset.
  add_post("no length", [](Request& r) { r.content_length = ""; });
  add_post("negative length", [](Request& r) { r.content_length = "-1"; });
  // 1048577 is one byte over 1 MiB (1048576).
  add_post("length over 1 MiB", [](Request& r) { r.content_length = "1048577"; });
  // The body "c0=amule_status" has 15 bytes, so the input ends well before the 99 that were
  // announced.
  add_post("body shorter than length", [](Request& r) { r.content_length = "99"; });
  add_post("not a form", [](Request& r) { r.content_type = "text/plain"; });
  // The explicit length 6 keeps the NUL and the "b" after it, which constructing from the literal
  // alone would cut off at "c0=a".
  add_post("raw NUL in the body", [](Request& r) { r.body = std::string("c0=a\0b", 6); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.request);
    EXPECT_EQ(c.want, r.out);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_FALSE(executor_ran());
  }
}

TEST_F(GatewayTest, ResponseClosedWhateverTheExecutorDid) {
  // The executor leaves without reading more than a pipe holds: the gateway's writes
  // fail, and the response is still closed.
  set_mode("early");
  std::string query;
  for (int i = 0; i < 40; ++i) {
    // 40 values of 4000 bytes give about 160 kB. Only the first parameter has no leading '&', and
    // 'a' + i % 26 gives each value its own letter, wrapping after z.
    query += (i ? "&c" : "c") + std::to_string(i) + "=" + std::string(4000, 'a' + i % 26);
  }
  Request request;  // too large for a query string
  request.method = "POST";
  request.body = query + "&write=1";
  auto r = run(request);
  EXPECT_EQ(kSuccess, r.out);
  EXPECT_EQ(0, r.exit_code);
}

TEST_F(GatewayTest, SlowExecutorGetsEveryLineWhole) {
  set_mode("slow");
  std::string query, want;
  for (int i = 0; i < 40; ++i) {
    std::string value(4000, 'a' + i % 26);
    // Every pair ends with '&', so the body ends with a trailing separator, and the expected feed
    // shows it adds no line.
    query += "c" + std::to_string(i) + "=" + value + "&";
    want += value + "|js " + std::to_string(i) + (i == 39 ? " last\n" : "\n");
  }
  Request request;
  request.method = "POST";
  request.body = query;
  auto r = run(request);
  EXPECT_EQ(kSuccess, r.out);
  std::string fed = recorded("stdin.txt");
  // Comparing the sizes first gives a readable failure; the full comparison follows without
  // printing either string.
  EXPECT_EQ(want.size(), fed.size());
  EXPECT_TRUE(want == fed);  // not printed: 160 kB
}

TEST_F(GatewayTest, ExecutorMissing) {
  // Removing the symlink makes starting ./taskrun fail after the header and the opening "(" have
  // already been written, so the error text comes inside the usual wrapper and the exit code stays
  // 0.
  unlink((dir_ + "/taskrun").c_str());
  Request request;
  request.query = "c0=amule_status&write=1";
  auto r = run(request);
  EXPECT_EQ(kHeader + "Error on executing QvSH\n\n)\n", r.out);
  EXPECT_EQ(0, r.exit_code);
}

TEST_F(GatewayTest, PipeFailure) {
  // One descriptor beyond the standard three: enough to start, too few for the pipe.
  pid_t pid = start_gateway(dir_, get("c0=amule_status"), {"/usr/bin/prlimit", "--nofile=4"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(wait_until(pid, time(nullptr) + 20));
  EXPECT_EQ("Status: 500 pipe() failed\n\n", recorded("response"));
  EXPECT_FALSE(executor_ran());
}

TEST_F(GatewayTest, ExecutorGetsOnlyTheStandardDescriptors) {
  // A web server that leaves descriptors open (a log, a client socket) must not hand them on.
  pid_t pid = start_gateway(dir_, get("c0=amule_status"),
                            {"/bin/sh", "-c", "exec 5</dev/null 7>>leak.txt 9<&7; exec \"$0\""});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(wait_until(pid, time(nullptr) + 20));
  EXPECT_EQ(kSuccess, recorded("response"));
  EXPECT_EQ("0\n1\n2\n", recorded("fds.txt"));
}

// The request's programs hand work to each other in turn: they stay on the core where the
// gateway started them, however many the machine has.
TEST_F(GatewayTest, ExecutorRunsOnTheGatewaysCore) {
  pid_t pid = start_gateway(dir_, get("c0=amule_status"));
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(wait_until(pid, time(nullptr) + 20));
  EXPECT_EQ(kSuccess, recorded("response"));
  // "1" is the number of cores in the executor's affinity mask: it may run on exactly one.
  EXPECT_EQ("1\n", recorded("cores.txt"));
}

// True once `pid` has ended (gone, or a zombie that nobody has reaped yet).
bool ended(pid_t pid) {
  std::string stat = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the last ')', because the process name inside the parentheses may
  // itself contain ')'. An empty read means the process is gone.
  size_t paren = stat.rfind(')');
  return stat.empty() || (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0);
}

TEST_F(GatewayTest, GatewayEndedByTheWebServerEndsTheExecutor) {
  set_mode("hang");
  pid_t gateway = start_gateway(dir_, get("c0=amule_status"));
  ASSERT_GT(gateway, 0);
  // One deadline covers both the wait for pid.txt and the wait for the executor to end, so the
  // executor must end well before its 30 s sleep does.
  time_t deadline = time(nullptr) + 10;
  while (recorded("pid.txt").empty() && time(nullptr) < deadline) usleep(10000);
  pid_t executor = atoi(recorded("pid.txt").c_str());
  ASSERT_GT(executor, 0);
  kill(gateway, SIGTERM);  // as the web server does when the browser has gone
  int status = 0;
  // Only the gateway is this process's child and can be reaped here; the executor's end is seen
  // through /proc by ended().
  ASSERT_EQ(gateway, waitpid(gateway, &status, 0));
  // Dying of SIGTERM, rather than exiting, shows the gateway did not catch the signal.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  while (!ended(executor) && time(nullptr) < deadline) usleep(10000);
  EXPECT_TRUE(ended(executor));
}

TEST_F(GatewayTest, SessionTokenAndAddressInEnvironment) {
  const std::string t64(64, 'k');
  const std::string long_addr(200, '9');
  struct Case { std::string cookie; std::string addr; std::string want_env; };
  // The cases show that authtok is found among other cookies, that a 64-byte token is passed
  // whole, that "xauthtok" does not match, and that an empty address gives an empty ADDR.
  const Case cases[] = {
      {"", "192.0.2.7", "SERVICE=Web\nUSER=\nADDR=192.0.2.7\nUNIQUE=\n"},
      {"authtok=abc", "", "SERVICE=Web\nUSER=\nADDR=\nUNIQUE=abc\n"},
      {"a=1; authtok=" + t64 + "; b=2", "10.0.0.1",
       "SERVICE=Web\nUSER=\nADDR=10.0.0.1\nUNIQUE=" + t64 + "\n"},
      {"a=1; authtok=0123456789", "10.0.0.1",
       "SERVICE=Web\nUSER=\nADDR=10.0.0.1\nUNIQUE=0123456789\n"},
      {"xauthtok=abc", "10.0.0.1", "SERVICE=Web\nUSER=\nADDR=10.0.0.1\nUNIQUE=\n"},
      {"authtok=abc", long_addr,  // an address text is never cut
       "SERVICE=Web\nUSER=\nADDR=" + long_addr + "\nUNIQUE=abc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookie + " / " + c.addr.substr(0, 20));
    Request request;
    request.query = "c0=amule_status";
    request.cookie = c.cookie;
    request.remote_addr = c.addr;
    auto r = run(request);
    EXPECT_EQ(kSuccess, r.out);
    EXPECT_EQ(c.want_env, recorded("env.txt"));
  }
}

}  // namespace
}  // namespace gateway_test
