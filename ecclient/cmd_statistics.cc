// statistics: the daemon's statistics tree as labelled lines "Section / Label: value", the
// contract's labels first, in its order; sizes in whole bytes, times in whole seconds.
#include <cstdio>
#include <cstdlib>

#include "ecclient/commands.h"

namespace ec {
namespace {

std::string format_double(const Tag& tag) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", std::strtod(read_string(tag).c_str(), nullptr));
  return text;
}

// One STAT_NODE_VALUE, formatted by its value type, with a nested value in parentheses.
std::string format_value(const Tag& value) {
  std::uint64_t type = child_uint(value.children, kTagStatValueType, 0);
  std::uint64_t number = 0;
  std::string text;
  if (value.type == kTypeDouble) {
    text = format_double(value);
  } else if (!read_uint(value, &number)) {
    text = read_string(value);
  } else if (type == 5) {
    text = format_speed(number);
  } else {
    text = std::to_string(number);
  }
  const Tag* nested = find(value.children, kTagStatNodeValue);
  return nested == nullptr ? text : text + " (" + format_value(*nested) + ")";
}

// Length of the printf conversion at text[i] ('%' included), e.g. "%llu" or "%.2f".
std::size_t conversion_length(const std::string& text, std::size_t i) {
  std::size_t j = i + 1;
  while (j < text.size() && std::string("0123456789.-+ #lhqjzt").find(text[j]) != std::string::npos) {
    ++j;
  }
  return j < text.size() ? j - i + 1 : text.size() - i;
}

// The node's label with each conversion replaced by the next value, in order.
std::string fill_label(const std::string& label, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < label.size();) {
    if (label[i] != '%') {
      out += label[i++];
    } else if (i + 1 < label.size() && label[i + 1] == '%') {
      out += '%';
      i += 2;
    } else {
      out += next < values.size() ? values[next++] : std::string("-");
      i += conversion_length(label, i);
    }
  }
  return out;
}

// Colons inside the label part (before the last ": " ahead of the first value) would end
// the label early; they become slashes.
std::string protect_label(const std::string& label) {
  std::string::size_type first_value = label.find('%');
  std::string::size_type split = label.rfind(": ", first_value);
  std::string out = label;
  for (std::string::size_type i = 0; split != std::string::npos && i < split; ++i) {
    if (out[i] == ':') out[i] = '/';
  }
  return out;
}

void collect_node(const Tag& node, const std::string& prefix, int depth, std::vector<std::string>* lines) {
  std::string label = read_string(node);
  std::vector<std::string> values;
  for (const Tag& child : node.children) {
    if (child.name == kTagStatNodeValue) values.push_back(format_value(child));
  }
  if (!values.empty()) {
    std::string line = prefix + fill_label(protect_label(label), values);
    if (line.find(':') == std::string::npos) line = prefix + label + ": " + values[0];
    lines->push_back(line);
  }
  std::string inner = depth == 0 ? std::string() : prefix + label + " / ";
  for (const Tag& child : node.children) {
    if (child.name == kTagStatTreeNode && depth < kMaxDepth) collect_node(child, inner, depth + 1, lines);
  }
}

// The contract's labels first, in its order, then the daemon's others as it orders them.
void print_lines(Context* ctx, std::vector<std::string> lines) {
  static const char* const kFirst[] = {CONTRACT_LABELS_STATISTICS};
  for (const char* label : kFirst) {
    std::string head = std::string(label) + ": ";
    for (auto it = lines.begin(); it != lines.end(); ++it) {
      if (it->compare(0, head.size(), head) != 0) continue;
      print_text(ctx, *it);
      lines.erase(it);
      break;
    }
  }
  for (const std::string& line : lines) print_text(ctx, line);
}

}  // namespace

int cmd_statistics(Context* ctx, const Args&) {
  Packet reply;
  int rc = request(ctx, make_packet(kOpGetStatsTree), &reply);
  if (rc != kExitOk) return rc;
  if (reply.opcode != kOpStatsTree) return fail(ctx, kExitRefused, "unexpected reply to statistics");
  std::vector<std::string> lines;
  for (const Tag& node : reply.tags) {
    if (node.name == kTagStatTreeNode) collect_node(node, "", 0, &lines);
  }
  print_lines(ctx, std::move(lines));
  return kExitOk;
}

// The commands this source serves.
const Serving kStatisticsCommands[] = {
    {CONTRACT_CMD_STATISTICS, cmd_statistics, false},
};
EC_COMMAND_FAMILY(kStatisticsFamily, kStatisticsCommands);

}  // namespace ec
