/*
 * Parses GBK profile text into a two-level hash keyed by folded section and key names, and
 * rewrites single entries directly in the raw text. SplitLines cuts the text into lines and
 * Classify types each one; FromBytes keeps the first occurrence of every section and key. Value,
 * Section, ReadInt and ReadString all look names up through Fold, so callers may pass any ASCII
 * case. The byte overload of WriteString edits the line list in place, and the path overload wraps
 * it with a read and a QSaveFile replace.
 */
#include "profile.h"

#include "gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace support {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

QByteArray Trim(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Strips a pair only when both ends carry the same quote character: "a" in double quotes gives a,
// while a value opening with a double quote and closing with a single one is kept whole.
QByteArray Unquote(const QByteArray& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

// One line of a profile as it stands in the file.
struct Line {
    enum Kind { Other, Section, Entry } kind = Other;
    QByteArray name;  // section name or key, trimmed
    QByteArray value; // entry value, trimmed (quotes kept)
};

// Blank lines, comments and lines with no '=' or a leading '=' stay Other. Readers ignore them and
// WriteString carries them through unchanged.
Line Classify(const QByteArray& raw) {
    Line line;
    const QByteArray t = Trim(raw);
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
        return line;
    if (t.startsWith('[')) {
        // lastIndexOf keeps a GBK trail byte equal to ']' inside the name; a header with no ']'
        // takes the rest of the line as its name.
        const qsizetype close = t.lastIndexOf(']');
        line.kind = Line::Section;
        line.name = Trim(close > 0 ? t.mid(1, close - 1) : t.mid(1));
        return line;
    }
    // The key ends at the first '=', so a value may contain '=': "a=b=c" is key a with value b=c.
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return line;
    line.kind = Line::Entry;
    line.name = Trim(t.left(eq));
    line.value = Trim(t.mid(eq + 1));
    return line;
}

QList<QByteArray> SplitLines(const QByteArray& content) {
    // A final newline would leave an empty last element; dropping it stops each rewrite from
    // adding a blank line. The '\r' of CRLF endings is cut from each line.
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

} // namespace

QByteArray Profile::Fold(const QByteArray& name) {
    QByteArray out = Trim(name);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        // A lead byte and its trail byte are stepped over together, so a trail byte in the
        // 'A'..'Z' range is never lowered.
        if (IsGbkLeadByte(c)) {
            ++i; // the trail byte belongs to the character: never folded
        } else if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

Profile Profile::Load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Profile();
    return FromBytes(f.readAll());
}

Profile Profile::FromBytes(const QByteArray& content) {
    Profile p;
    // The entries of the section being read; none before the first header and in a repeated
    // section (only the first occurrence of a section is looked at).
    QHash<QByteArray, QByteArray>* entries = nullptr;
    for (const QByteArray& raw : SplitLines(content)) {
        const Line line = Classify(raw);
        if (line.kind == Line::Section) {
            const QByteArray section = Fold(line.name);
            // A repeated header sets entries to null, so its lines are skipped. operator[] creates
            // the section, so a header without entries still exists.
            entries = p.sections_.contains(section) ? nullptr : &p.sections_[section];
        } else if (line.kind == Line::Entry && entries) {
            const QByteArray k = Fold(line.name);
            if (!entries->contains(k))
                entries->insert(k, Unquote(line.value));
        }
    }
    return p;
}

std::optional<QByteArray> Profile::Value(const QByteArray& section, const QByteArray& key) const {
    const auto s = sections_.constFind(Fold(section));
    if (s == sections_.constEnd())
        return std::nullopt;
    const auto it = s->constFind(Fold(key));
    if (it == s->constEnd())
        return std::nullopt;
    return it.value();
}

const QHash<QByteArray, QByteArray>& Profile::Section(const QByteArray& section) const {
    // A static empty hash lets an absent section still return a reference that stays valid.
    static const QHash<QByteArray, QByteArray> kNone;
    const auto s = sections_.constFind(Fold(section));
    return s == sections_.constEnd() ? kNone : *s;
}

std::uint32_t Profile::ParseInt(const QByteArray& text, std::int32_t def) {
    // Only an absent or empty value gives the default; text without digits, such as "x" or "-",
    // gives 0.
    if (text.isEmpty())
        return static_cast<std::uint32_t>(def);
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Unsigned arithmetic wraps modulo 2^32: "4294967297" gives 1, and "-1" gives 0u - 1 =
        // 4294967295, the bit pattern of -1.
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
        ++i;
    }
    return negative ? 0u - value : value;
}

std::uint32_t Profile::ReadInt(const QByteArray& section, const QByteArray& key,
                               std::int32_t def) const {
    const auto v = Value(section, key);
    return ParseInt(v ? *v : QByteArray(), def);
}

QByteArray Profile::ReadString(const QByteArray& section, const QByteArray& key,
                               const QByteArray& def, std::size_t fieldSize) const {
    const auto v = Value(section, key);
    const QByteArray& text = v ? *v : def;
    // A zero-sized field holds nothing, and this check also keeps fieldSize - 1 from wrapping.
    if (fieldSize == 0)
        return QByteArray();
    return text.left(static_cast<qsizetype>(GbkPrefixLength(text, fieldSize - 1)));
}

QByteArray Profile::WriteString(const QByteArray& content, const QByteArray& section,
                                const QByteArray& key, const QByteArray& value) {
    // The existing line ending is kept. Any CRLF makes the whole output CRLF, and empty content
    // gets CRLF.
    const QByteArray eol =
        content.contains("\r\n") || content.isEmpty() ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = SplitLines(content);
    const QByteArray wantSection = Fold(section);
    const QByteArray wantKey = Fold(key);
    // The written line uses the caller's trimmed key spelling, not the folded one, and the value
    // exactly as given, with no quotes added.
    const QByteArray entry = Trim(key) + '=' + value;

    qsizetype sectionLine = -1;
    qsizetype lastEntryLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line line = Classify(lines[i]);
        if (line.kind == Line::Section) {
            // Only the first matching section is searched; the next header ends it.
            if (sectionLine >= 0)
                break; // the end of our section
            if (Fold(line.name) == wantSection) {
                sectionLine = i;
                // lastEntryLine starts at the header and advances only over entries. A new key
                // therefore goes below the section's last entry, before any trailing comments or
                // blank lines, or directly under an empty section's header.
                lastEntryLine = i;
            }
        } else if (sectionLine >= 0 && line.kind == Line::Entry) {
            if (Fold(line.name) == wantKey) {
                // The first matching key is replaced, the same one FromBytes reads.
                lines[i] = entry;
                return lines.join(eol) + eol;
            }
            lastEntryLine = i;
        }
    }
    if (sectionLine >= 0) {
        lines.insert(lastEntryLine + 1, entry);
    } else {
        // A blank line separates a new section from text that does not already end blank.
        if (!lines.isEmpty() && !Trim(lines.back()).isEmpty())
            lines.append(QByteArray());
        lines.append('[' + Trim(section) + ']');
        lines.append(entry);
    }
    return lines.join(eol) + eol;
}

bool Profile::WriteString(const QString& path, const QByteArray& section, const QByteArray& key,
                          const QByteArray& value) {
    QByteArray content;
    {
        QFile in(path);
        if (in.exists()) {
            if (!in.open(QIODevice::ReadOnly))
                return false;
            content = in.readAll();
        }
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file in
    // place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(WriteString(content, section, key, value));
    return out.commit();
}

} // namespace support
