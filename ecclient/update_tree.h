// The daemon's incremental update on a kept connection: the first GET_UPDATE reply holds
// every object in full; each later one names every object that still exists by its ECID,
// with only the fields that changed since. The tree keeps the objects and turns each reply
// back into the whole list.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "ecclient/ec_wire.h"

namespace ec {

class UpdateTree {
 public:
  // Merges a reply's tags into the tree and replaces them with the whole objects, in the
  // reply's order. Objects the reply leaves out are gone from the tree.
  void apply(std::vector<Tag>* tags);
  void clear() { objects_.clear(); }
  std::size_t size() const { return objects_.size(); }

 private:
  // (container name or 0 at the top, object name, ECID)
  using Key = std::tuple<std::uint16_t, std::uint16_t, std::uint64_t>;
  struct Kept {
    Tag object;
    std::uint64_t seen = 0;  // the last reply that named it
  };
  // Merges one incoming entry into its kept object (made if new) and replaces the entry
  // with a copy of the whole object.
  void merge(std::uint16_t container, Tag* incoming);
  std::map<Key, Kept> objects_;
  std::uint64_t replies_ = 0;
};

}  // namespace ec
