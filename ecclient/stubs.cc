/*
 * Defines each listed command handler as a stub that ignores its arguments and fails with
 * kExitUsage and "not yet".
 */
#include "ecclient/commands.h"
namespace ec {
#define STUB(n) int n(Context* ctx, const Args&) { return fail(ctx, kExitUsage, "not yet"); }


 
STUB(cmd_show_servers) STUB(cmd_server_add)
STUB(cmd_server_urladd) STUB(cmd_server_remove) STUB(cmd_server_modify) STUB(cmd_search_reset)
STUB(cmd_search_filter) STUB(cmd_search) STUB(cmd_results) STUB(cmd_download)
}
