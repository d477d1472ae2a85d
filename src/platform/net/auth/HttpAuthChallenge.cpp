/*
 * Parses a WWW-Authenticate or Proxy-Authenticate value into challenges, using Reader as a cursor
 * over the text. parseList reads a scheme token, then decides whether what follows is nothing, a
 * token68, or name=value parameters. Commas separate both challenges and parameters, so after each
 * comma parameterAhead looks ahead to tell a further parameter from a new scheme. Reader's
 * look-ahead methods restore the position when they fail, which lets parseList try another form.
 * Malformed text ends parsing, and the challenge being read at that point is dropped.
 */
#include "platform/net/auth/HttpAuthChallenge.h"

#include "platform/core/AsciiText.h"
#include "platform/net/HttpHeaders.h"

namespace montrelle {

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Trailing '=' padding is not in this set; token68 reads it separately.
bool isToken68Char(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~+/").find(c) != std::string_view::npos;
}

// Holds a view, so the parsed text must outlive the Reader.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Returns '\0' at the end, which matches none of the characters the callers test for.
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    size_t position() const { return m_pos; }
    void seek(size_t pos) { m_pos = pos; }

    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t'))
            ++m_pos;
    }
    void skipSpaceAndCommas()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == ','))
            ++m_pos;
    }

    std::string_view token()
    {
        size_t start = m_pos;
        while (!atEnd() && isTokenChar(peek()))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

    // A token68 ends the challenge: only space may follow it before the
    // comma or the end. Anything else means the text is parameters.
    std::optional<std::string_view> token68()
    {
        size_t start = m_pos;
        while (!atEnd() && isToken68Char(peek()))
            ++m_pos;
        if (m_pos == start) {
            m_pos = start;
            return std::nullopt;
        }
        // Accepts any run of '=' as padding; end excludes the spaces that follow. For "Negotiate
        // abc==, Basic" the token68 is "abc==". For "Digest realm=x", "realm=" is read but 'x'
        // follows, so the position is restored and the text is read as parameters.
        while (!atEnd() && peek() == '=')
            ++m_pos;
        size_t end = m_pos;
        skipSpace();
        if (atEnd() || peek() == ',')
            return m_text.substr(start, end - start);
        m_pos = start;
        return std::nullopt;
    }

    std::optional<std::string> quotedString()
    {
        if (peek() != '"')
            return std::nullopt;
        ++m_pos;
        std::string value;
        while (!atEnd()) {
            char c = m_text[m_pos++];
            if (c == '"')
                return value;
            // A backslash takes the next character literally. Text that ends inside the quotes
            // fails; the position is not restored, and parseList stops in that case.
            if (c == '\\') {
                if (atEnd())
                    return std::nullopt;
                c = m_text[m_pos++];
            }
            value += c;
        }
        return std::nullopt;
    }

    // True when a name followed by "=" starts here: the next parameter of the
    // same challenge rather than the scheme of a new one.
    bool parameterAhead()
    {
        // For "realm=a, Digest nonce=b", after the comma "Digest" is followed by 'n' rather than
        // '=', so this returns false and a new challenge starts.
        size_t start = m_pos;
        bool ahead = !token().empty();
        if (ahead) {
            skipSpace();
            ahead = peek() == '=';
        }
        m_pos = start;
        return ahead;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

}

std::optional<std::string> HttpAuthChallenge::parameter(std::string_view name) const
{
    // Names compare without regard to case, and the first match wins.
    for (const auto& [key, value] : parameters) {
        if (equalsIgnoringAsciiCase(key, name))
            return value;
    }
    return std::nullopt;
}

bool HttpAuthChallenge::isScheme(std::string_view name) const
{
    return equalsIgnoringAsciiCase(scheme, name);
}

std::vector<HttpAuthChallenge> HttpAuthChallenge::parseList(std::string_view value)
{
    std::vector<HttpAuthChallenge> challenges;
    Reader reader(value);
    for (;;) {
        // Empty list items such as ", ," are skipped.
        reader.skipSpaceAndCommas();
        if (reader.atEnd())
            return challenges;
        HttpAuthChallenge challenge;
        challenge.scheme = std::string(reader.token());
        if (challenge.scheme.empty())
            return challenges;
        size_t afterScheme = reader.position();
        reader.skipSpace();
        // A bare scheme such as "Negotiate" is a complete challenge.
        if (reader.atEnd() || reader.peek() == ',') {
            challenges.push_back(std::move(challenge));
            continue;
        }
        // The scheme must be set apart from what follows by space.
        if (reader.position() == afterScheme)
            return challenges;
        // token68 is tried before parameters; it restores the position when the text turns out to
        // be parameters.
        if (auto token = reader.token68()) {
            challenge.token68 = std::string(*token);
            challenges.push_back(std::move(challenge));
            continue;
        }
        for (;;) {
            std::string name = asciiLowercase(reader.token());
            if (name.empty())
                return challenges;
            reader.skipSpace();
            if (reader.peek() != '=')
                return challenges;
            reader.seek(reader.position() + 1);
            reader.skipSpace();
            std::string parameterValue;
            // Values are a quoted string or a token; "a=" with nothing after it gives an empty
            // value.
            if (reader.peek() == '"') {
                auto quoted = reader.quotedString();
                if (!quoted)
                    return challenges;
                parameterValue = std::move(*quoted);
            } else {
                parameterValue = std::string(reader.token());
            }
            // A repeated name keeps its first value.
            if (!challenge.parameter(name))
                challenge.parameters.emplace_back(std::move(name), std::move(parameterValue));
            reader.skipSpace();
            if (reader.atEnd())
                break;
            // Any text after a value other than a comma stops parsing. For example "a=b c=d" drops
            // this challenge as well as everything after it.
            if (reader.peek() != ',')
                return challenges;
            reader.skipSpaceAndCommas();
            // When no name=value follows the comma, the challenge is complete and the outer loop
            // reads the next scheme.
            if (reader.atEnd() || !reader.parameterAhead())
                break;
        }
        challenges.push_back(std::move(challenge));
    }
}

}
