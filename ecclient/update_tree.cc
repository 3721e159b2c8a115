#include "ecclient/update_tree.h"

#include <iterator>
#include <utility>

namespace ec {
namespace {

// A field of the update replaces the kept field of the same name, or is added.
void merge_fields(std::vector<Tag>* kept, std::vector<Tag>* changed) {
  for (Tag& field : *changed) {
    Tag* same = nullptr;
    for (Tag& old : *kept) {
      if (old.name == field.name) {
        same = &old;
        break;
      }
    }
    if (same != nullptr) {
      *same = std::move(field);
    } else {
      kept->push_back(std::move(field));
    }
  }
}

}  // namespace

void UpdateTree::merge(std::uint16_t container, Tag* incoming) {
  std::uint64_t id = 0;
  if (!read_uint(*incoming, &id)) return;  // not an object: passed on as it is
  Kept& kept = objects_[Key{container, incoming->name, id}];
  if (kept.seen == 0) {
    kept.object = std::move(*incoming);
  } else {
    merge_fields(&kept.object.children, &incoming->children);
  }
  kept.seen = replies_;
  *incoming = kept.object;
}

void UpdateTree::apply(std::vector<Tag>* tags) {
  ++replies_;
  for (Tag& tag : *tags) {
    std::uint64_t id = 0;
    if (read_uint(tag, &id) || tag.children.empty()) {
      merge(0, &tag);
      continue;
    }
    for (Tag& child : tag.children) merge(tag.name, &child);
  }
  for (auto it = objects_.begin(); it != objects_.end();) {
    it = it->second.seen == replies_ ? std::next(it) : objects_.erase(it);
  }
}

}  // namespace ec
