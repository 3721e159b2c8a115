/* B3's yardstick: a CGI program that answers every request with the same small body,
 * framed as the gateway frames its answer. */
#include <stdio.h>

int main(void) {
  fputs("Content-Type: text/javascript\nPragma: no-cache\n\n(\n"
        "{ \"qvshdata0\": [ ], \"errno0\": 0, \"errmsg0\": \"OK\" }\n)\n", stdout);
  return 0;
}
