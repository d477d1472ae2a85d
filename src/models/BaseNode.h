#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive/PropertyList.h"

namespace montrelle {

// A node of the photo source outline: a group with children, or a leaf. A
// leaf's children are the leaf itself, as the outline's tree controller
// expects of leaves; the walks below never step into a leaf. The icon is a
// name from the desktop's icon theme, resolved by whoever draws it.
class BaseNode : public std::enable_shared_from_this<BaseNode> {
public:
    using Ptr = std::shared_ptr<BaseNode>;

    BaseNode();
    virtual ~BaseNode() = default;
    // A leaf from the start.
    static Ptr makeLeaf();

    const std::string& nodeTitle() const { return m_nodeTitle; }
    void setNodeTitle(std::string title) { m_nodeTitle = std::move(title); }
    const std::string& nodeIcon() const { return m_nodeIcon; }
    void setNodeIcon(std::string icon) { m_nodeIcon = std::move(icon); }
    // A file path, or none.
    const std::optional<std::string>& urlString() const { return m_urlString; }
    void setURLString(std::optional<std::string> url) { m_urlString = std::move(url); }

    bool isLeaf() const { return m_isLeaf; }
    // Makes the node a leaf or an empty group.
    void setLeaf(bool leaf);
    // A group's children; a leaf's are the leaf itself.
    std::vector<Ptr> children();
    // A group's children, for changing them.
    std::vector<Ptr>& mutableChildren() { return m_children; }

    // The keys of a node's values, in the order they are copied and written.
    virtual std::vector<std::string> mutableKeys() const;

    // A new node of the same class with the same values; the children are
    // the same nodes, not copies.
    Ptr copy() const;
    // The values present, and for a group "children" holding its children's
    // dictionaries.
    PropertyList dictionaryRepresentation() const;
    // The reverse; children are rebuilt only for a group, as nodes of the
    // class this is called on.
    static Ptr fromDictionary(const PropertyList& dictionary);

    // By title, ignoring case.
    int compare(const BaseNode& other) const;

    // Every node below, depth-first.
    std::vector<Ptr> descendants() const;
    std::vector<Ptr> allChildLeafs() const;
    std::vector<Ptr> groupChildren() const;
    // Identity, not equal titles.
    bool isDescendantOfOrOneOfNodes(const std::vector<Ptr>& nodes) const;
    bool isDescendantOfNodes(const std::vector<Ptr>& nodes) const;
    // Removes the node from the first level below that holds it.
    void removeObjectFromChildren(const BaseNode* node);
    // The group among the nodes, or below them, whose children hold this one.
    Ptr parentFromArray(const std::vector<Ptr>& nodes) const;
    // The index path from the top-level nodes; none when this is not there.
    std::optional<std::vector<size_t>> indexPathInArray(const std::vector<Ptr>& nodes) const;

protected:
    virtual Ptr makeEmpty() const { return std::make_shared<BaseNode>(); }
    virtual void copyValuesFrom(const BaseNode& other);
    virtual void writeValues(PropertyList::Dictionary& dictionary) const;
    virtual void readValues(const PropertyList::Dictionary& dictionary);
    static Ptr fromDictionary(const PropertyList& dictionary, const BaseNode& prototype);

    std::string m_nodeTitle = "BaseNode Untitled";

private:
    bool isParentOf(const BaseNode* node) const;

    std::string m_nodeIcon;
    std::optional<std::string> m_urlString;
    bool m_isLeaf = false;
    std::vector<Ptr> m_children;
};

}
