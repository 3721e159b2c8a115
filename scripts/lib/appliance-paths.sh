# Shell access to the appliance path table cmake/appliance_paths.h.in (sourced, not run).
#   appliance_path NAME   prints the path named NAME (e.g. kClient), without any root prefix

appliance_paths_table="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/cmake/appliance_paths.h.in"

appliance_path() {
  local path
  path=$(sed -n "s/^APPLIANCE_PATH($1, \"\([^\"]*\)\");.*/\1/p" "$appliance_paths_table")
  if [ -z "$path" ]; then
    echo "appliance path $1 not found in $appliance_paths_table" >&2
    return 1
  fi
  printf '%s\n' "$path"
}
