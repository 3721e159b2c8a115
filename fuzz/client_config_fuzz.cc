// The client configuration file (Host=, Port=, Password=, Timeout=), as the client and its
// quick front read it: any bytes either read or are refused with a reason; what reads is in
// range, and the same bytes read the same way twice.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ecclient/client_base.h"

namespace {

ec_config_status read_bytes(const std::uint8_t* data, std::size_t size, ec_client_config* config) {
  // fmemopen refuses zero bytes: an empty file is /dev/null.
  std::string copy(reinterpret_cast<const char*>(data), size);
  FILE* in = size == 0 ? fopen("/dev/null", "r") : fmemopen(&copy[0], size, "r");
  if (in == nullptr) abort();
  ec_config_status status = ec_config_read_stream(in, config);
  fclose(in);
  return status;
}

bool lower_hex(const char* text) {
  for (int i = 0; i < 32; ++i) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return text[32] == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ec_client_config first, second;
  ec_config_status status = read_bytes(data, size, &first);
  if (read_bytes(data, size, &second) != status) abort();
  if (status != EC_CONFIG_OK) return 0;
  std::size_t host = strnlen(first.host, sizeof first.host);
  if (host == 0 || host > EC_HOST_MAX) abort();
  if (first.port < 1 || first.port > 65535 || first.timeout_s < 1 || first.timeout_s > 300) abort();
  if (!lower_hex(first.password_hash)) abort();
  if (memcmp(&first, &second, sizeof first) != 0) abort();
  return 0;
}
