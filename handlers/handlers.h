// Command handlers, one per command (the three download listings share one).
// Each takes the word count and the words (words[0] is the command name) and returns a
// status code from executor/dispatch.h.
#pragma once

// Connection and status (connection.cc).
int handle_connect(int count, char** words);
int handle_disconnect(int count, char** words);
int handle_status(int count, char** words);
int handle_statistics(int count, char** words);

// Server list (servers.cc).
int handle_show_server(int count, char** words);
int handle_server_add(int count, char** words);
int handle_server_remove(int count, char** words);
int handle_server_modify(int count, char** words);
int handle_server_urladd(int count, char** words);

// Transfer listings (listings.cc). handle_show_dl serves all three download listings.
int handle_show_dl(int count, char** words);
int handle_show_ul(int count, char** words);
int handle_show_shared(int count, char** words);

// Housekeeping and links (housekeeping.cc).
int handle_clear_completed(int count, char** words);
int handle_add_ed2k(int count, char** words);
int handle_shared_delete(int count, char** words);

// Settings (settings.cc).
int handle_get(int count, char** words);
int handle_set_bwlimits(int count, char** words);
int handle_set_maxconn(int count, char** words);
int handle_set_port(int count, char** words);
int handle_set_dir(int count, char** words);
int handle_set_nickname(int count, char** words);

// Search (search.cc).
int handle_search_reset(int count, char** words);
int handle_search_avail(int count, char** words);
int handle_search_maxsize(int count, char** words);
int handle_search_minsize(int count, char** words);
int handle_search_ext(int count, char** words);
int handle_search_filetype(int count, char** words);
int handle_search(int count, char** words);
int handle_search_result(int count, char** words);

// Download control and priorities (download_control.cc).
int handle_download(int count, char** words);
int handle_download_cancel(int count, char** words);
int handle_download_pause(int count, char** words);
int handle_download_resume(int count, char** words);
int handle_dl_priority(int count, char** words);
int handle_shared_priority(int count, char** words);

// Transfer details and file names (details.cc).
int handle_info_ul(int count, char** words);
int handle_info_dl(int count, char** words);
int handle_info_shared(int count, char** words);
int handle_filename_get(int count, char** words);
int handle_filename_set(int count, char** words);

// Service start and stop (service.cc).
int handle_startup(int count, char** words);
int handle_shutdown(int count, char** words);
