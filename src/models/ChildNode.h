#pragma once

#include "models/BaseNode.h"

namespace montrelle {

// The outline's own nodes: groups and leaves with a description and a
// text. Their role says what the outline made them for, so that a folder
// that happens to be named like a section is never taken for one.
class ChildNode : public BaseNode {
public:
    enum class Role {
        Folder, // a folder on disk, or nothing in particular
        Library, // the photo library's group
        Album, // one album of the library; albumIndex says which
        Section, // a heading row that cannot be chosen
    };

    ChildNode();
    static std::shared_ptr<ChildNode> makeGroup(std::string title, std::optional<std::string> path);
    static std::shared_ptr<ChildNode> makeLeaf(std::string title, std::optional<std::string> path);
    static Ptr fromDictionary(const PropertyList& dictionary);

    const std::string& description() const { return m_description; }
    void setDescription(std::string description) { m_description = std::move(description); }
    const std::string& text() const { return m_text; }
    void setText(std::string text) { m_text = std::move(text); }

    Role role() const { return m_role; }
    void setRole(Role role) { m_role = role; }
    int albumIndex() const { return m_albumIndex; }
    void setAlbumIndex(int index) { m_albumIndex = index; }

    std::vector<std::string> mutableKeys() const override;

protected:
    Ptr makeEmpty() const override { return std::make_shared<ChildNode>(); }
    void copyValuesFrom(const BaseNode& other) override;
    void writeValues(PropertyList::Dictionary& dictionary) const override;
    void readValues(const PropertyList::Dictionary& dictionary) override;

private:
    std::string m_description = "- empty description -";
    std::string m_text;
    Role m_role = Role::Folder;
    int m_albumIndex = -1;
};

}
