/*
 * Reads the weight, slant and family out of a font name, and maps that family to a face installed
 * on the system. stylePart splits off the style words, and isBold, isItalic and familyName all
 * read from it. resolvedFamilyName keeps the result of resolveFamily for each family in a
 * process-wide map that a mutex guards. resolveFamily tries an exact case-insensitive match first,
 * then a match that ignores spaces. After that it tries fallbacks picked by kindOf's guess of
 * sans, serif or mono, then the sans row, and last the system's general font.
 */
#include "platform/graphics/Font.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include "platform/core/AsciiText.h"

namespace montrelle {

namespace {

// Only the haystack is lowercased, so every needle passed in must already be lowercase.
bool contains(const std::string& haystack, const char* needle)
{
    return asciiLowercase(haystack).find(needle) != std::string::npos;
}

// The style part of a name: after the last '-' ("Helvetica-BoldOblique"),
// or the trailing words of a spaced name ("Arial Bold Italic").
std::string stylePart(const std::string& name)
{
    auto dash = name.rfind('-');
    if (dash != std::string::npos)
        return name.substr(dash + 1);
    std::string l = asciiLowercase(name);
    // Words are tried in this list order, not by where they sit, and the first one present sets
    // where the style part starts: "Arial Bold Italic" finds " bold" at 5 and returns "Bold
    // Italic".
    for (const char* word : { " bold", " italic", " oblique", " black", " heavy" }) {
        auto at = l.find(word);
        if (at != std::string::npos)
            return name.substr(at + 1);
    }
    // With no style part, isBold and isItalic are false and familyName keeps the whole name.
    return {};
}

enum class Kind { Sans,
    Serif,
    Mono };

Kind kindOf(const std::string& family)
{
    static constexpr std::array serifs { "times", "georgia", "palatino", "garamond", "baskerville", "didot", "bodoni", "serif", "cochin", "hoefler", "book antiqua", "cambria" };
    static constexpr std::array monos { "courier", "monaco", "menlo", "mono", "consolas", "andale" };
    std::string l = asciiLowercase(family);
    // "sans" is checked before either list, so a name like "Sans Serif" counts as sans even though
    // it contains "serif"; an empty or unknown family also falls to sans.
    if (l.find("sans") != std::string::npos)
        return Kind::Sans;
    for (const char* m : monos)
        if (l.find(m) != std::string::npos)
            return Kind::Mono;
    for (const char* s : serifs)
        if (l.find(s) != std::string::npos)
            return Kind::Serif;
    return Kind::Sans;
}

}

bool Font::isBold() const
{
    std::string style = stylePart(m_name);
    return contains(style, "bold") || contains(style, "black") || contains(style, "heavy");
}

bool Font::isItalic() const
{
    std::string style = stylePart(m_name);
    return contains(style, "italic") || contains(style, "oblique");
}

std::string Font::familyName() const
{
    std::string style = stylePart(m_name);
    // The family is whatever precedes the style part: "Helvetica-BoldOblique" (21 chars) minus
    // "BoldOblique" (11) leaves "Helvetica-", and the loop below trims the dash.
    std::string family = m_name.substr(0, m_name.size() - style.size());
    while (!family.empty() && (family.back() == '-' || family.back() == ' '))
        family.pop_back();
    // PostScript names carry vendor tags: "TimesNewRomanPSMT", "Arial-BoldMT".
    for (const char* tag : { "PSMT", "MT", "PS" }) {
        std::string t = tag;
        // Only one tag is removed, the longest first, and only when something would remain:
        // "TimesNewRomanPSMT" becomes "TimesNewRoman", while a name that is just "MT" stays.
        if (family.size() > t.size() && family.compare(family.size() - t.size(), t.size(), t) == 0) {
            family.erase(family.size() - t.size());
            break;
        }
    }
    return family;
}

std::string Font::resolvedFamilyName() const
{
    // Every text layer asks on every draw; the font database answers slowly.
    static std::mutex mutex;
    // Keyed by familyName(), so "Arial-Bold" and "Arial-Italic" share one entry; entries are never
    // removed, so an answer holds for the rest of the process.
    static std::map<std::string, std::string> resolved;
    std::string family = familyName();
    {
        std::lock_guard lock(mutex);
        if (auto it = resolved.find(family); it != resolved.end())
            return it->second;
    }
    // Resolved without the lock, so two threads may resolve the same family at once; emplace keeps
    // the first stored answer, and each caller returns its own.
    std::string answer = resolveFamily(family);
    std::lock_guard lock(mutex);
    resolved.emplace(family, answer);
    return answer;
}

std::string Font::resolveFamily(const std::string& family)
{
    QStringList installed = QFontDatabase::families();
    auto find = [&](const QString& wanted) -> std::string {
        for (const QString& f : installed)
            if (f.compare(wanted, Qt::CaseInsensitive) == 0)
                return f.toStdString();
        return {};
    };
    if (!family.empty()) {
        // Returns the installed spelling, so "helvetica" gives "Helvetica".
        if (std::string found = find(QString::fromStdString(family)); !found.empty())
            return found;
        // Spaced names come as one word in PostScript form: "TimesNewRoman".
        for (const QString& f : installed) {
            QString squeezed = f;
            squeezed.remove(QLatin1Char(' '));
            // "Times New Roman" squeezes to "TimesNewRoman", which is the familyName of
            // "TimesNewRomanPSMT".
            if (squeezed.compare(QString::fromStdString(family), Qt::CaseInsensitive) == 0)
                return f.toStdString();
        }
    }
    // Metric-compatible faces first, so text takes the room it was laid out for.
    static constexpr std::array<std::array<const char*, 3>, 3> fallbacks { {
        { "Liberation Sans", "DejaVu Sans", "Sans Serif" },
        { "Liberation Serif", "DejaVu Serif", "Serif" },
        { "Liberation Mono", "DejaVu Sans Mono", "Monospace" },
    } };
    // Indexed by Kind's order Sans, Serif, Mono, which the rows above must follow.
    for (const char* candidate : fallbacks[static_cast<size_t>(kindOf(family))])
        if (std::string found = find(QString::fromLatin1(candidate)); !found.empty())
            return found;
    // Serif or mono families with none of their row installed try the sans faces next.
    for (const char* candidate : fallbacks[0])
        if (std::string found = find(QString::fromLatin1(candidate)); !found.empty())
            return found;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
}

}
