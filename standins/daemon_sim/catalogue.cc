// The fixed catalogue of invented files that searches find, and file hashes and types.
#include <cstdio>
#include <string>
#include <vector>

#include "base/base.h"
#include "standins/daemon_sim/sim.h"

namespace sim {

// A function-local static, built on first call and returned by reference. seed_shared matches
// names against these entries exactly, so renaming an entry changes what it finds.
const std::vector<CatalogueEntry>& catalogue() {
  static const std::vector<CatalogueEntry> entries = {
      {"<script>alert(1)</script> Holiday.avi", 3400000, 12},
      {"<img src=x onerror=alert(2)>.mp3", 420000, 7},
      {"Sunset \"Director's Cut\".mkv", 5200000, 25},
      {"Rock 'n' Roll Mix.mp3", 2900000, 40},
      {"Caf\xC3\xA9 Ol\xC3\xA9 live.ogg", 1800000, 5},
      {"\xC3\x9C" "ber den Wolken.flac", 6100000, 3},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\xAD\x8C.mp3", 2300000, 9},
      {"Piano \xC3\x89tudes Collection.flac", 7400000, 2},
      {"Mountain Panorama.jpg", 850000, 18},
      {"Star Map.png", 640000, 4},
      {"Trail Running Map.gif", 120000, 1},
      {"Garden Photos 2019.zip", 4800000, 6},
      {"Holiday Snapshots.zip", 3900000, 15},
      {"Backup Tools 3.0.tar.gz", 1500000, 11},
      {"Open Source Handbook.pdf", 2100000, 30},
      {"Linux Install Guide.pdf", 1300000, 22},
      {"Cooking with Herbs.epub", 900000, 8},
      {"Family Recipes.txt", 48000, 14},
      {"Budget & Taxes 2024.ods", 75000, 2},
      {"a&b <c> \"d\" 'e'.txt", 1024, 3},
      {"$(id) `uname` back\\slash notes.txt", 2048, 1},
      {"Holiday Video 2023.avi", 8800000, 33},
      {"City Lights Timelapse.mp4", 9600000, 27},
      {"Nature Documentary Part 1.mkv", 12500000, 45},
      {"Nature Documentary Part 2.mkv", 11800000, 38},
      {"Jazz Session 1958.mp3", 3300000, 19},
      {"Ocean Waves 10h.mp3", 14200000, 10},
      {"Bird Song Collection.wav", 5600000, 6},
      {"Retro Game Soundtrack.ogg", 2700000, 13},
      {"Photo Editor Setup.exe", 6900000, 21},
      {"Tiny Rescue Disk 1.2.iso", 13900000, 16},
  };
  return entries;
}

namespace {

// 64-bit FNV-1a with the basis as a parameter. 1099511628211 is the FNV 64-bit prime, and the
// multiply wraps as unsigned arithmetic, as the hash requires.
uint64_t fnv1a(const std::string& text, uint64_t basis) {
  uint64_t h = basis;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

struct TypeByExt {
  const char* ext;
  const char* type;
};

const TypeByExt kTypes[] = {
    {"mp3", "Audio"}, {"ogg", "Audio"}, {"flac", "Audio"}, {"wav", "Audio"},
    {"avi", "Video"}, {"mkv", "Video"}, {"mp4", "Video"}, {"jpg", "Image"},
    {"png", "Image"}, {"gif", "Image"}, {"pdf", "Doc"},   {"txt", "Doc"},
    {"epub", "Doc"},  {"ods", "Doc"},   {"zip", "Arc"},   {"gz", "Arc"},
    {"exe", "Pro"},   {"iso", "Iso"},
};

// Longer names that a search filter may use for a type.
const char* const kTypeAliases[][2] = {
    {"document", "Doc"}, {"archive", "Arc"}, {"program", "Pro"}, {"cd-image", "Iso"},
};

}  // namespace

// Two FNV-1a passes over the name with different bases give 32 uppercase hex digits. The same name
// always gives the same hash, which lets seeded rows and upper() lookups agree.
std::string name_hash(const std::string& name) {
  char buf[40];
  snprintf(buf, sizeof buf, "%016llX%016llX",
           (unsigned long long)fnv1a(name, 14695981039346656037ULL),
           (unsigned long long)fnv1a(name, 0x84222325CBF29CE4ULL));
  return buf;
}

// Takes the text after the last dot, lowercased. No dot gives empty, and "Backup Tools 3.0.tar.gz"
// gives "gz".
std::string file_ext(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : base::lower(name.substr(dot + 1));
}

// Only the final extension counts, so .tar.gz is Arc through "gz". An unknown or missing extension
// gives Other.
std::string file_type(const std::string& name) {
  std::string ext = file_ext(name);
  for (const TypeByExt& t : kTypes) {
    if (ext == t.ext) return t.type;
  }
  return "Other";
}

// Both sides are lowercased, and a long alias maps to its short type first. So "Archive", "arc"
// and "ARC" all match Arc; for example, "Archive" becomes "archive", then "arc".
bool file_type_matches(const std::string& type, const std::string& filter) {
  std::string want = base::lower(filter);
  for (const auto& alias : kTypeAliases) {
    if (want == alias[0]) want = base::lower(alias[1]);
  }
  return base::lower(type) == want;
}

}  // namespace sim
