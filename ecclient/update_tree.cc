#include "ecclient/update_tree.h"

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

Tag UpdateTree::merge(std::uint16_t container, Tag incoming, std::map<Key, Tag>* next) {
  std::uint64_t id = 0;
  if (!read_uint(incoming, &id)) return incoming;  // not an object: passed on as it is
  Key key{container, incoming.name, id};
  auto old = objects_.find(key);
  if (old != objects_.end()) {
    merge_fields(&old->second.children, &incoming.children);
    incoming.children = std::move(old->second.children);
  }
  (*next)[key] = incoming;
  return incoming;
}

void UpdateTree::apply(std::vector<Tag>* tags) {
  std::map<Key, Tag> next;
  for (Tag& tag : *tags) {
    std::uint64_t id = 0;
    if (read_uint(tag, &id) || tag.children.empty()) {
      tag = merge(0, std::move(tag), &next);
      continue;
    }
    for (Tag& child : tag.children) child = merge(tag.name, std::move(child), &next);
  }
  objects_.swap(next);
}

}  // namespace ec
