/*
 * Holds the outline's tree of groups and leaves and turns it into and out of property lists.
 * Groups own their children through shared_ptr, and no node keeps a link to its parent. Parents,
 * paths and ancestry are therefore searched downward from a given array of top nodes, always by
 * pointer identity. Copying and serialization go through the virtual hooks makeEmpty,
 * copyValuesFrom, writeValues and readValues, so a subclass adds its fields by overriding them.
 * fromDictionary builds every node of a tree from one prototype's makeEmpty.
 */
#include "models/BaseNode.h"

#include <algorithm>
#include <cctype>

namespace montrelle {

BaseNode::BaseNode() = default;

BaseNode::Ptr BaseNode::makeLeaf()
{
    auto node = std::make_shared<BaseNode>();
    node->setLeaf(true);
    return node;
}

void BaseNode::setLeaf(bool leaf)
{
    m_isLeaf = leaf;
    // Children go either way: a group made a leaf loses its subtree, and a leaf made a group
    // starts empty.
    m_children.clear();
}

std::vector<BaseNode::Ptr> BaseNode::children()
{
    // Needs the leaf to be held by a shared_ptr for shared_from_this.
    if (m_isLeaf)
        return { shared_from_this() };
    return m_children;
}

std::vector<std::string> BaseNode::mutableKeys() const
{
    return { "nodeTitle", "isLeaf", "children", "nodeIcon", "urlString" };
}

void BaseNode::copyValuesFrom(const BaseNode& other)
{
    m_nodeTitle = other.m_nodeTitle;
    m_isLeaf = other.m_isLeaf;
    m_children = other.m_children;
    m_nodeIcon = other.m_nodeIcon;
    m_urlString = other.m_urlString;
}

BaseNode::Ptr BaseNode::copy() const
{
    // makeEmpty is virtual, so copying a ChildNode gives a ChildNode.
    Ptr node = makeEmpty();
    node->copyValuesFrom(*this);
    return node;
}

void BaseNode::writeValues(PropertyList::Dictionary& dictionary) const
{
    dictionary.set("nodeTitle", m_nodeTitle);
    dictionary.set("isLeaf", m_isLeaf);
    // Icon and url are written only when set. readValues resets them when absent, so an empty icon
    // and no url read back the same.
    if (!m_nodeIcon.empty())
        dictionary.set("nodeIcon", m_nodeIcon);
    if (m_urlString)
        dictionary.set("urlString", *m_urlString);
}

void BaseNode::readValues(const PropertyList::Dictionary& dictionary)
{
    // Only string values count; a value of another type reads as absent.
    auto text = [&](const char* key) -> std::optional<std::string> {
        const PropertyList* value = dictionary.find(key);
        if (value && value->isString())
            return value->string();
        return std::nullopt;
    };
    // A missing title keeps the new node's default; the icon and url are reset instead.
    if (auto title = text("nodeTitle"))
        m_nodeTitle = *title;
    m_nodeIcon = text("nodeIcon").value_or("");
    m_urlString = text("urlString");
    const PropertyList* leaf = dictionary.find("isLeaf");
    // Last, since setLeaf clears children. A missing or non-boolean isLeaf makes a group.
    setLeaf(leaf && leaf->isBoolean() && leaf->boolean());
}

PropertyList BaseNode::dictionaryRepresentation() const
{
    PropertyList::Dictionary dictionary;
    writeValues(dictionary);
    if (!m_isLeaf) {
        PropertyList::Array children;
        for (const auto& child : m_children)
            children.push_back(child->dictionaryRepresentation());
        dictionary.set("children", std::move(children));
    }
    return dictionary;
}

BaseNode::Ptr BaseNode::fromDictionary(const PropertyList& dictionary)
{
    return fromDictionary(dictionary, BaseNode());
}

BaseNode::Ptr BaseNode::fromDictionary(const PropertyList& dictionary, const BaseNode& prototype)
{
    Ptr node = prototype.makeEmpty();
    // Anything but a dictionary gives an empty node of the prototype's class.
    if (!dictionary.isDictionary())
        return node;
    node->readValues(dictionary.dictionary());
    const PropertyList* children = dictionary.find("children");
    // Children are read after readValues, whose setLeaf would otherwise clear them. A leaf ignores
    // any "children" it was given.
    if (!node->m_isLeaf && children && children->isArray()) {
        for (const auto& child : children->array())
            node->m_children.push_back(fromDictionary(child, prototype));
    }
    return node;
}

int BaseNode::compare(const BaseNode& other) const
{
    // Lowers byte by byte with std::tolower, so bytes of multibyte letters are not folded. "apple"
    // against "Banana" gives a negative result.
    auto lowered = [](std::string text) {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    return lowered(m_nodeTitle).compare(lowered(other.m_nodeTitle));
}

std::vector<BaseNode::Ptr> BaseNode::descendants() const
{
    std::vector<Ptr> found;
    if (m_isLeaf)
        return found;
    // Each child comes before its own subtree: for children [B, D] where B holds C, the order is
    // B, C, D.
    for (const auto& child : m_children) {
        found.push_back(child);
        if (!child->m_isLeaf) {
            auto below = child->descendants();
            found.insert(found.end(), below.begin(), below.end());
        }
    }
    return found;
}

std::vector<BaseNode::Ptr> BaseNode::allChildLeafs() const
{
    std::vector<Ptr> leaves;
    // Leaves at any depth, not only direct children.
    for (const auto& node : descendants()) {
        if (node->m_isLeaf)
            leaves.push_back(node);
    }
    return leaves;
}

std::vector<BaseNode::Ptr> BaseNode::groupChildren() const
{
    std::vector<Ptr> groups;
    if (m_isLeaf)
        return groups;
    // Direct children only.
    for (const auto& child : m_children) {
        if (!child->m_isLeaf)
            groups.push_back(child);
    }
    return groups;
}

bool BaseNode::isDescendantOfOrOneOfNodes(const std::vector<Ptr>& nodes) const
{
    for (const auto& node : nodes) {
        if (node.get() == this)
            return true;
    }
    return isDescendantOfNodes(nodes);
}

bool BaseNode::isDescendantOfNodes(const std::vector<Ptr>& nodes) const
{
    for (const auto& node : nodes) {
        if (node->m_isLeaf)
            continue;
        // Looks one level down, then recurses into the children's children.
        if (node->isParentOf(this) || isDescendantOfNodes(node->m_children))
            return true;
    }
    return false;
}

bool BaseNode::isParentOf(const BaseNode* node) const
{
    return !m_isLeaf
        && std::any_of(m_children.begin(), m_children.end(), [&](const Ptr& child) { return child.get() == node; });
}

void BaseNode::removeObjectFromChildren(const BaseNode* node)
{
    if (m_isLeaf)
        return;
    auto found = std::find_if(m_children.begin(), m_children.end(), [&](const Ptr& child) { return child.get() == node; });
    if (found != m_children.end()) {
        m_children.erase(found);
        return;
    }
    // When not found at this level, every child subtree is searched, and each branch stops at its
    // own first match.
    for (const auto& child : m_children)
        child->removeObjectFromChildren(node);
}

BaseNode::Ptr BaseNode::parentFromArray(const std::vector<Ptr>& nodes) const
{
    for (const auto& node : nodes) {
        if (node->m_isLeaf)
            continue;
        // Depth-first: the first group found holding this node wins. Null when the node is a top
        // node or absent.
        if (node->isParentOf(this))
            return node;
        if (auto below = parentFromArray(node->m_children))
            return below;
    }
    return nullptr;
}

std::optional<std::vector<size_t>> BaseNode::indexPathInArray(const std::vector<Ptr>& nodes) const
{
    std::vector<size_t> path;
    const BaseNode* node = this;
    for (;;) {
        Ptr parent = node->parentFromArray(nodes);
        // Without a parent the node must be among the top nodes themselves.
        const std::vector<Ptr>& level = parent ? parent->m_children : nodes;
        auto found = std::find_if(level.begin(), level.end(), [&](const Ptr& n) { return n.get() == node; });
        // Not found at some level means the node is not in this tree.
        if (found == level.end())
            return std::nullopt;
        // Collected from the node up, and turned round at the top.
        path.push_back(size_t(found - level.begin()));
        if (!parent) {
            std::reverse(path.begin(), path.end());
            // For a node third among the children of the second top node, 2 then 1 are pushed, and
            // reversing gives [1, 2].
            return path;
        }
        node = parent.get();
    }
}

}
