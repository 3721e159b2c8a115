// The client commands, one function each, and the table that finds them by their words.
#pragma once

#include "ecclient/client.h"

namespace ec {

using CommandFn = int (*)(Context* ctx, const Args& args);

struct Command {
  const char* name;  // the command's words, e.g. "show dl"
  CommandFn run;
  bool rows;         // prints tab rows
  bool keeps_kind;   // the last word of the name is handed on as the first argument
};

// Runs the command text on the context (its configuration read): an unknown command fails
// the run as a wrong call.
void execute(Context* ctx, const std::string& text);
// Finds the command whose name matches the most leading words (case-insensitively),
// and hands over the remaining words. nullptr when none matches.
const Command* find_command(const std::string& text, Args* args);
// The links of an "add" text: a new link begins only where "ed2k://" follows a blank (or
// starts the text), so file names with blanks stay whole. Each link is trimmed of blanks.
std::vector<std::string> split_links(const std::string& text);
// Splits a command text at blanks; double quotes group and are dropped.
void split_command(const std::string& text, std::vector<std::string>* words,
                   std::vector<std::string>* rest);

// The state word of a download entry ("Downloading", "Waiting", "Paused", ...).
std::string download_status(const std::vector<Tag>& fields);
// Why a new file name is refused (a slash, "." or "..", empty, control characters), or nullptr.
const char* bad_file_name(const std::string& name);

// Network and daemon.
int cmd_connect(Context* ctx, const Args& args);
int cmd_disconnect(Context* ctx, const Args& args);
int cmd_status(Context* ctx, const Args& args);
int cmd_statistics(Context* ctx, const Args& args);
int cmd_shutdown(Context* ctx, const Args& args);
// Settings.
int cmd_get(Context* ctx, const Args& args);
int cmd_set(Context* ctx, const Args& args);
// Transfers.
int cmd_show_dl(Context* ctx, const Args& args);
int cmd_show_ul(Context* ctx, const Args& args);
int cmd_show_shared(Context* ctx, const Args& args);
int cmd_clear_completed(Context* ctx, const Args& args);
int cmd_info(Context* ctx, const Args& args);
int cmd_filename_get(Context* ctx, const Args& args);
int cmd_filename_set(Context* ctx, const Args& args);
// Files.
int cmd_add(Context* ctx, const Args& args);
int cmd_pause(Context* ctx, const Args& args);
int cmd_resume(Context* ctx, const Args& args);
int cmd_cancel(Context* ctx, const Args& args);
int cmd_priority(Context* ctx, const Args& args);
int cmd_delete(Context* ctx, const Args& args);
// Servers.
int cmd_show_servers(Context* ctx, const Args& args);
int cmd_server_add(Context* ctx, const Args& args);
int cmd_server_urladd(Context* ctx, const Args& args);
int cmd_server_remove(Context* ctx, const Args& args);
int cmd_server_modify(Context* ctx, const Args& args);
// Search.
int cmd_search_reset(Context* ctx, const Args& args);
int cmd_search_filter(Context* ctx, const Args& args);
int cmd_search(Context* ctx, const Args& args);
int cmd_results(Context* ctx, const Args& args);
int cmd_download(Context* ctx, const Args& args);

}  // namespace ec
