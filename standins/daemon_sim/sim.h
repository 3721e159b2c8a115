// The simulated download daemon behind the stand-in client: shared declarations.
// One run of the client serves one client command inside one SQLite transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "contract/client.h"

namespace sim {

// Exit statuses of the client. Every failure prints one line "Error: <reason>." on
// standard output and nothing else.
// The codes are the contract's (contract/client.tsv).
enum ExitCode {
  kExitOk = CONTRACT_EXIT_OK,
  kExitWrongCall = CONTRACT_EXIT_USAGE,
  kExitNotRunning = CONTRACT_EXIT_DOWN,  // the service is stopped
  kExitTimeout = CONTRACT_EXIT_TIMEOUT,  // the state stayed locked by other runs for too long
  kExitRefused = CONTRACT_EXIT_REFUSED,
};

// The state of one run: the open database, the time and the text to print.
struct Ctx {
  sqlite3* db = nullptr;
  int64_t now_ms = 0;
  std::string out;     // standard output, written after the commit
  int exit_code = kExitOk;
  bool keep_changes = false;  // a failure that still reports changes made (links added beside a refused one)
};

// Ends the command as a failure: standard output becomes the one line "Error: <reason>"
// (what was printed before is dropped) and the run's changes are rolled back, unless the
// command sets keep_changes because its line tells what it did.
// `reason` names things by kind or position, never by the caller's own words.
void fail(Ctx& ctx, int exit_code, const std::string& reason);

// A prepared statement that finalizes itself. Failures leave it inert:
// row() is false and run() is non-zero.
class Query {
 public:
  Query(sqlite3* db, const char* sql);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Query& text(int index, const std::string& value);
  Query& num(int index, int64_t value);
  bool row();
  int run();
  std::string col_text(int index);
  int64_t col_num(int index);

 private:
  sqlite3_stmt* st_ = nullptr;
};

// Settings and flags of the daemon, as text keyed by name.
std::string kv_get(Ctx& ctx, const char* key);
int64_t kv_int(Ctx& ctx, const char* key);
void kv_set(Ctx& ctx, const char* key, const std::string& value);
void kv_set_int(Ctx& ctx, const char* key, int64_t value);

// Opens the state (creating and seeding it) and starts a write transaction.
// Returns 0, kStateBusy when other runs held it past the wait, or -1.
inline constexpr int kStateBusy = 1;
inline constexpr int kStateWaitSeconds = 15;
int state_open(Ctx& ctx);
// Commits (commit true) or rolls back, then closes.
int state_close(Ctx& ctx, bool commit);
// Switches the simulated service on or off; returns 0 on success.
int service_set(Ctx& ctx, bool on);
bool service_on(Ctx& ctx);

// Text helpers.
std::vector<std::string> split_blanks(const std::string& text);
// The text after the first `skip` blank-separated words (blanks before it dropped).
std::string text_after_words(const std::string& text, size_t skip);
bool parse_int(const std::string& text, int64_t lo, int64_t hi, int64_t* out);
bool has_control_char(const std::string& text);
// A hash as every client shows it: lower-case hex (kept upper-case in the state, matched in any case).
std::string shown_hash(const std::string& hash);
std::string fmt_speed(int64_t bytes_per_s);  // whole bytes a second, as every speed is shown
std::string fmt_ratio(int64_t done, int64_t size);
std::string to_str(int64_t value);

// The catalogue of files that searches find.
struct CatalogueEntry {
  const char* name;
  int64_t size;
  int sources;
};
const std::vector<CatalogueEntry>& catalogue();
// A fixed 32-digit upper-case hex hash derived from a text.
std::string name_hash(const std::string& name);
// Lower-case extension after the last dot ("" if none).
std::string file_ext(const std::string& name);
// "Audio", "Video", "Image", "Doc", "Arc", "Pro", "Iso" or "Other".
std::string file_type(const std::string& name);
bool file_type_matches(const std::string& type, const std::string& filter);

// Downloads advance with the time since the last run.
void advance_downloads(Ctx& ctx);
// Download rate limit in bytes a second (the limit 0 is a fast unlimited rate).
int64_t download_rate(Ctx& ctx);
int64_t upload_rate(Ctx& ctx);
// Hashes of the downloads being transferred now (the others wait or are paused).
std::vector<std::string> active_downloads(Ctx& ctx);
bool is_connected(Ctx& ctx);

// One command's words: words[0..] of the client command, and the whole text.
struct Args {
  std::vector<std::string> words;
  std::string text;
};
using Handler = void (*)(Ctx& ctx, const Args& args);

// Runs one client command against the open state.
void run_command(Ctx& ctx, const std::string& command);

// One whole run of the client: opens the state, serves the command, commits (rolls back
// on failure). Returns the exit status; fills what goes to standard output.
int run_client(const std::string& command, std::string* out);
// The service switch of the init script: action "start", "stop" or "status".
// Returns 0, or 3 for "status" of a stopped service, 2 for a bad action, 1 on failure.
int run_service_action(const std::string& action, std::string* out);

// The commands one source serves: each family source defines its table beside its handlers
// and names it with SIM_COMMAND_FAMILY; families.cc joins the families.
struct Serving {
  contract_command id;
  Handler handler;
};
struct CommandFamily {
  const Serving* entries;
  size_t count;
};
#define SIM_COMMAND_FAMILY(family, table) \
  extern const CommandFamily family;      \
  const CommandFamily family = {table, sizeof(table) / sizeof((table)[0])}
// Every family (families.cc), ended by a null pointer.
extern const CommandFamily* const kCommandFamilies[];
// The handler serving a contract command: nullptr when no family serves it, or two do.
Handler handler_for(contract_command id);

// Adds a download for a known file; returns 0, or 1 if it is listed or shared already.
int add_download(Ctx& ctx, const std::string& hash, const std::string& name, int64_t size,
                 int sources);
// The links of an "add" command: a new one begins only at a word starting with ed2k://.
std::vector<std::string> split_links(const std::string& text);
// Parses ed2k://|file|NAME|SIZE|HASH|/ (name percent-decoded); returns 0 when understood.
int parse_ed2k_link(const std::string& link, std::string* name, int64_t* size,
                    std::string* hash);

// What a download is doing now: its state word, speed and whole seconds left ("-" without
// speed), as the listing and the details show them.
struct DownloadFigures {
  std::string status, remaining;
  int64_t speed = 0;
};
DownloadFigures download_figures(Ctx& ctx, const std::string& hash, int64_t size, int64_t done,
                                 bool paused, const std::vector<std::string>& active);
// ed2k://|file|NAME|SIZE|HASH|/ with the name percent-encoded.
std::string ed2k_link(const std::string& name, int64_t size, const std::string& hash);

// Finds a download (shared false) or shared file by hash (any case) or exact name.
bool find_file(Ctx& ctx, bool shared, const std::string& key, std::string* hash,
               std::string* name);

// Whether the text is one server address "ip:port" (port 1 to 65535).
bool valid_server_address(const std::string& text);
// Finds a server by "ip:port" or by its exact name.
bool find_server(Ctx& ctx, const std::string& key, int64_t* id);

// Peers that download from the shared files while a network is connected.
struct Upload {
  std::string client_hash, client_name, file_hash, filename, state;
  int64_t uploaded = 0, speed = 0, waited_s = 0, xfer_s = 0;
};
std::vector<Upload> current_uploads(Ctx& ctx);

// The answer to every command while the service is stopped.
inline constexpr char kNotRunning[] = "Error: " CONTRACT_SENTENCE_NOT_RUNNING ".\n";

// "1st", "2nd", "3rd", "4th", ... "11th", "21st".
std::string ordinal(size_t n);

}  // namespace sim
