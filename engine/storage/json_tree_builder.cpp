#include "storage/json_tree_builder.hpp"

#include <utility>

namespace bw {

void JsonTreeBuilder::place(Json value) {
  if (open_.empty()) {
    root_ = std::move(value);
    has_root_ = true;
    return;
  }
  Frame& frame = open_.back();
  if (frame.skipped || std::exchange(frame.skip_next, false)) return;
  if (frame.object) {
    frame.members.emplace_back(std::move(frame.key), std::move(value));
  } else {
    frame.elements.push_back(std::move(value));
  }
}

bool JsonTreeBuilder::open(bool object) {
  if (open_.size() == kJsonDepthLimit) return false;
  const bool skipped = !open_.empty() && (open_.back().skipped || open_.back().skip_next);
  Frame& frame = open_.emplace_back();
  frame.object = object;
  frame.skipped = skipped;
  return true;
}

bool JsonTreeBuilder::key(std::string& name) {
  Frame& frame = open_.back();
  if (!frame.keys.insert(name).second) return false;
  frame.key = std::move(name);
  return true;
}

JsonTreeBuilder::Json JsonTreeBuilder::close() {
  Frame frame = std::move(open_.back());
  open_.pop_back();
  if (frame.skipped) return Json();
  if (!frame.object) return Json(std::move(frame.elements));
  Json object = Json::object();
  // The ordered object is a vector of pairs with constant keys: sized once, then filled by
  // moves, it never grows and so never copies a member.
  auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  members.reserve(frame.members.size());
  for (auto& [name, value] : frame.members) members.emplace_back(std::move(name), std::move(value));
  return object;
}

}  // namespace bw
