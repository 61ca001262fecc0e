/*
 * Helpers over archive nodes: find binary-searches a Fields vector that must already be in
 * ascending key order, and describeKind names a node's kind for messages.
 */
#include "platform/foundation/KeyedArchiveNode.h"

#include <algorithm>

namespace foundation::keyedarchive {

const Node *find(const Fields &fields, std::string_view key) noexcept {
    // lower_bound is only correct because Fields keys are strictly ascending, which the reader
    // enforces.
    auto found = std::lower_bound(fields.begin(), fields.end(), key,
                                  [](const auto &field, std::string_view wanted) { return field.first < wanted; });
    // lower_bound lands on the first key not less than the wanted one, so an exact comparison is
    // still needed.
    return found != fields.end() && found->first == key ? &found->second : nullptr;
}

std::string describeKind(const Node &node) {
    switch (node.kind()) {
    case Node::Kind::null: return "null";
    case Node::Kind::boolean: return "Boolean";
    case Node::Kind::int64: return "integer";
    case Node::Kind::real: return "real";
    case Node::Kind::string: return "string";
    case Node::Kind::data: return "data";
    case Node::Kind::date: return "date";
    case Node::Kind::array: return "array";
    case Node::Kind::dictionary: return "dictionary";
    case Node::Kind::object: return "object of class " + std::get<Node::Object>(node.value).className;
    }
    // Reached only when kind() yields a value outside the listed kinds.
    return "value";
}

} // namespace foundation::keyedarchive
