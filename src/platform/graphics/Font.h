#pragma once

#include <string>

namespace montrelle {

// A font asked for by its name ("Helvetica-Bold", "Times New Roman") and
// point size. The name need not be installed: drawing resolves it to a face
// that is, keeping the family kind and the weight and slant it names.
class Font {
public:
    Font() = default;
    Font(std::string name, double pointSize)
        : m_name(std::move(name))
        , m_pointSize(pointSize)
    {
    }

    const std::string& name() const { return m_name; }
    double pointSize() const { return m_pointSize; }
    Font withSize(double pointSize) const { return Font(m_name, pointSize); }

    // What the name asks for, read from its "-Bold", "-Oblique", " Italic"
    // style parts.
    bool isBold() const;
    bool isItalic() const;
    // The family part of the name: "Helvetica" for "Helvetica-BoldOblique".
    std::string familyName() const;
    // The installed family drawing will use (needs the GUI application).
    std::string resolvedFamilyName() const;

    bool operator==(const Font&) const = default;

private:
    static std::string resolveFamily(const std::string& family);

    std::string m_name;
    double m_pointSize = 12;
};

}
