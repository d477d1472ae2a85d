/*
 * Adds a description, a text, a role and an album index to the outline's nodes by extending the
 * base copy and property-list hooks. Description and text are written and read. Role and album
 * index are only copied, so a node rebuilt from a dictionary is back to Folder with albumIndex -1.
 */
#include "models/ChildNode.h"

namespace montrelle {

ChildNode::ChildNode()
{
    // Drops the base default title, so a ChildNode starts untitled.
    m_nodeTitle.clear();
}

std::shared_ptr<ChildNode> ChildNode::makeGroup(std::string title, std::optional<std::string> path)
{
    auto node = std::make_shared<ChildNode>();
    node->setNodeTitle(std::move(title));
    node->setURLString(std::move(path));
    return node;
}

std::shared_ptr<ChildNode> ChildNode::makeLeaf(std::string title, std::optional<std::string> path)
{
    auto node = makeGroup(std::move(title), std::move(path));
    node->setLeaf(true);
    return node;
}

BaseNode::Ptr ChildNode::fromDictionary(const PropertyList& dictionary)
{
    // The ChildNode prototype makes every rebuilt node, children included, a ChildNode.
    return BaseNode::fromDictionary(dictionary, ChildNode());
}

std::vector<std::string> ChildNode::mutableKeys() const
{
    auto keys = BaseNode::mutableKeys();
    keys.push_back("description");
    keys.push_back("text");
    return keys;
}

void ChildNode::copyValuesFrom(const BaseNode& other)
{
    BaseNode::copyValuesFrom(other);
    // When copying from a plain BaseNode, these fields keep their current values.
    if (const auto* child = dynamic_cast<const ChildNode*>(&other)) {
        m_description = child->m_description;
        m_text = child->m_text;
        m_role = child->m_role;
        m_albumIndex = child->m_albumIndex;
    }
}

void ChildNode::writeValues(PropertyList::Dictionary& dictionary) const
{
    BaseNode::writeValues(dictionary);
    dictionary.set("description", m_description);
    dictionary.set("text", m_text);
}

void ChildNode::readValues(const PropertyList::Dictionary& dictionary)
{
    BaseNode::readValues(dictionary);
    // An absent or non-string value keeps the current one, unlike the base class's icon and url.
    if (const PropertyList* value = dictionary.find("description"); value && value->isString())
        m_description = value->string();
    if (const PropertyList* value = dictionary.find("text"); value && value->isString())
        m_text = value->string();
}

}
