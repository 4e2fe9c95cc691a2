#include "fixer/streams/content_salvage.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>
#include <zlib.h>

#include "fixer/content/token_values.h"
#include "fixer/content/tokens.h"
#include "fixer/streams/lzw.h"

namespace nuvra::fixer::streams {
namespace {

using Object = QPDFObjectHandle;

// A name token as viewers read it: "#" and two hexadecimal digits give one byte, any other "#"
// stands for itself. Nothing when the name holds a NUL byte, which no reader can look up.
std::optional<std::string> viewerName(const std::string& raw) {
    if (raw.empty() || raw[0] != '/') return std::nullopt;
    const std::string name = viewerNameValue(raw);
    if (name.find('\0') != std::string::npos) return std::nullopt;
    // Written back with every byte outside the printable regular characters, "#" included, as
    // a hexadecimal escape.
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "/";
    for (std::size_t i = 1; i < name.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        if (b > 32 && b < 127 && std::string_view("#/[](){}<>%").find(static_cast<char>(b)) ==
                                     std::string_view::npos) {
            text += static_cast<char>(b);
        } else {
            text += '#';
            text += kDigits[b >> 4];
            text += kDigits[b & 15];
        }
    }
    return text;
}

// True when a name token holds a "#" that is not followed by two hexadecimal digits.
bool hasStrayHash(const std::string& raw) {
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i] == '#' &&
            (i + 2 >= raw.size() || hexDigitValue(raw[i + 1]) < 0 || hexDigitValue(raw[i + 2]) < 0))
            return true;
    return false;
}

// The bytes of one row of an unfiltered inline image, when its dictionary tells them.
std::optional<long long> inlineRowBytes(Object dict) {
    auto entry = [&](const char* abbreviated, const char* full) {
        return dict.hasKey(full) ? dict.getKey(full) : dict.getKey(abbreviated);
    };
    if (!entry("/F", "/Filter").isNull()) return std::nullopt;
    Object width = entry("/W", "/Width");
    if (!width.isInteger() || width.getIntValue() <= 0 || width.getIntValue() > (1 << 20))
        return std::nullopt;
    long long bits = 1, components = 1;
    Object mask = entry("/IM", "/ImageMask");
    if (!(mask.isBool() && mask.getBoolValue())) {
        Object bpc = entry("/BPC", "/BitsPerComponent");
        Object space = entry("/CS", "/ColorSpace");
        if (!bpc.isInteger() || bpc.getIntValue() <= 0 || bpc.getIntValue() > 16)
            return std::nullopt;
        bits = bpc.getIntValue();
        if (space.isNameAndEquals("/RGB") || space.isNameAndEquals("/DeviceRGB"))
            components = 3;
        else if (space.isNameAndEquals("/CMYK") || space.isNameAndEquals("/DeviceCMYK"))
            components = 4;
        else if (!(space.isNameAndEquals("/G") || space.isNameAndEquals("/DeviceGray") ||
                   (space.isArray() && space.getArrayNItems() > 0 &&
                    (space.getArrayItem(0).isNameAndEquals("/I") ||
                     space.getArrayItem(0).isNameAndEquals("/Indexed")))))
            return std::nullopt;
    }
    return (width.getIntValue() * bits * components + 7) / 8;
}

bool isLzw(Object name) {
    return name.isNameAndEquals("/LZW") || name.isNameAndEquals("/LZWDecode");
}

// True when inline image data holds "EI" between white space, which a reader would take for the
// end of the image.
bool holdsEndMarker(std::string_view data) {
    auto white = [](char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
    };
    for (std::size_t at = data.find("EI"); at != std::string_view::npos;
         at = data.find("EI", at + 1)) {
        bool before = at == 0 || white(data[at - 1]);
        bool after = at + 2 == data.size() || white(data[at + 2]);
        if (before && after) return true;
    }
    return false;
}

std::string hexEncoded(std::string_view data) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size() * 2 + 1);
    for (unsigned char b : data) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    out += '>';
    return out;
}

// The key of an inline image dictionary that is present, abbreviated or in full.
std::string presentKey(Object dict, const char* abbreviated, const char* full) {
    return dict.hasKey(full) ? full : abbreviated;
}

// Moves an inline image from LZW to Flate: `dict` and `data` are replaced. Nothing changes when
// the image does not use LZW; an error when it cannot be re-encoded (its LZW data is damaged, or
// LZW is not its first filter).
Result<bool> reencodeLzw(Object dict, std::string& data, std::size_t& inlineBudget) {
    const std::string filterKey = presentKey(dict, "/F", "/Filter");
    const std::string parmsKey = presentKey(dict, "/DP", "/DecodeParms");
    Object filter = dict.getKey(filterKey);
    std::vector<Object> filters;
    if (filter.isArray())
        filters = filter.getArrayAsVector();
    else if (filter.isName())
        filters.push_back(filter);
    bool lzw = false;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (!isLzw(filters[i])) continue;
        if (i != 0) return fail("an inline image has LZW behind another filter");
        lzw = true;
    }
    if (!lzw) return false;

    Object parms = dict.getKey(parmsKey);
    Object first = parms.isArray() ? (parms.getArrayNItems() > 0 ? parms.getArrayItem(0)
                                                                 : Object::newNull())
                                   : parms;
    bool earlyChange = true;
    if (first.isDictionary() && first.getKey("/EarlyChange").isInteger())
        earlyChange = first.getKey("/EarlyChange").getIntValue() != 0;
    auto decoded = lzwDecode(data, earlyChange, inlineBudget);
    if (!decoded) return std::unexpected(decoded.error());
    inlineBudget -= decoded->size();

    uLongf bound = compressBound(static_cast<uLong>(decoded->size()));
    std::string compressed(bound, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &bound,
                  reinterpret_cast<const Bytef*>(decoded->data()),
                  static_cast<uLong>(decoded->size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return fail("flate compression of an inline image failed");
    compressed.resize(bound);

    // Flate takes the predictor parameters LZW had; EarlyChange is LZW's own.
    if (first.isDictionary()) {
        first = first.shallowCopy();
        first.removeKey("/EarlyChange");
        if (first.getKeys().empty()) first = Object::newNull();
    }
    std::vector<Object> newFilters{Object::newName("/Fl")};
    std::vector<Object> newParms{first};
    for (std::size_t i = 1; i < filters.size(); ++i) {
        newFilters.push_back(filters[i]);
        newParms.push_back(parms.isArray() && static_cast<int>(i) < parms.getArrayNItems()
                               ? parms.getArrayItem(static_cast<int>(i))
                               : Object::newNull());
    }
    // Binary data that looks like the end of the image goes in hexadecimal.
    if (holdsEndMarker(compressed)) {
        compressed = hexEncoded(compressed);
        newFilters.insert(newFilters.begin(), Object::newName("/AHx"));
        newParms.insert(newParms.begin(), Object::newNull());
    }
    bool anyParms = false;
    for (auto& p : newParms)
        anyParms = anyParms || !p.isNull();
    dict.replaceKey(filterKey, newFilters.size() == 1 ? newFilters[0]
                                                      : Object::newArray(newFilters));
    if (!anyParms)
        dict.removeKey(parmsKey);
    else
        dict.replaceKey(parmsKey, newParms.size() == 1 ? newParms[0] : Object::newArray(newParms));
    data = std::move(compressed);
    return true;
}

class Salvager {
public:
    Salvager(std::string_view content, std::size_t maxInlineBytes, bool continued)
        : m_reader(content), m_inlineBudget(maxInlineBytes), m_continued(continued) {}

    Result<ContentSalvage> run() {
        while (auto token = read()) {
            if (token->token.kind == ContentToken::Kind::Word &&
                wordKind(token->token.text) == WordKind::Operator) {
                if (auto r = onOperator(token->token.text); !r) return std::unexpected(r.error());
            } else {
                onOperand(*token);
            }
        }
        if (m_continued && !m_pendingBad) {
            m_out += m_pending; // the operation goes on in the next stream
        } else if (!m_pending.empty() || m_pendingBad) {
            problem(m_pendingBad ? m_pendingProblem : "operands without an operator at the end");
            ++m_result.droppedOperations;
            m_result.changed = true;
        }
        m_result.content = std::move(m_out);
        return std::move(m_result);
    }

private:
    // A token, and why it does not parse (empty when it does).
    struct Read {
        ContentToken token;
        std::string fault;
    };

    // The next token as a reader takes it. A hexadecimal string ends at its first byte that
    // does not belong there, and reading goes on after that byte.
    std::optional<Read> read() {
        auto token = m_reader.next();
        if (!token) return std::nullopt;
        Read r{*token, {}};
        std::string_view text = token->text;
        switch (token->kind) {
        case ContentToken::Kind::Name:
            if (!nameValue(text)) r.fault = "a name holding a NUL byte";
            break;
        case ContentToken::Kind::String:
            if (token->open) r.fault = "EOF while reading token";
            break;
        case ContentToken::Kind::HexString:
            if (std::size_t at = hexStringFault(text); at != std::string_view::npos) {
                r.fault = std::string("invalid character (") + text[at] + ") in hexstring";
                r.token.text = text.substr(0, at + 1);
                m_reader.seek(m_reader.offsetOf(text) + at + 1);
            } else if (token->open) {
                r.fault = "EOF while reading token";
            }
            break;
        case ContentToken::Kind::Stray:
            if (text == ")")
                r.fault = "unexpected )";
            else if (text == ">")
                r.fault = m_reader.position() == m_reader.data().size() ? "EOF while reading token"
                                                                         : "unexpected >";
            break;
        default:
            break;
        }
        return r;
    }

    void problem(const std::string& what) {
        if (m_result.firstProblem.empty()) m_result.firstProblem = what;
    }

    void markBad(const std::string& what) {
        if (!m_pendingBad) m_pendingProblem = what;
        m_pendingBad = true;
    }

    void append(std::string_view text) {
        if (!m_pending.empty()) m_pending += ' ';
        m_pending += text;
    }

    void onOperand(const Read& read) {
        const ContentToken& token = read.token;
        const std::string raw(token.text);
        if (!read.fault.empty()) {
            markBad(read.fault);
            return;
        }
        switch (token.kind) {
        case ContentToken::Kind::ArrayOpen:
        case ContentToken::Kind::DictOpen:
            ++m_nesting;
            break;
        case ContentToken::Kind::ArrayClose:
        case ContentToken::Kind::DictClose:
            if (m_nesting == 0) {
                markBad("a stray \"" + raw + "\"");
                return;
            }
            --m_nesting;
            break;
        case ContentToken::Kind::Name:
            if (hasStrayHash(raw)) {
                if (auto name = viewerName(raw)) {
                    append(*name);
                    problem("a name with a stray \"#\"");
                    m_result.changed = true;
                } else {
                    markBad("a name holding a NUL byte");
                }
                return;
            }
            break;
        case ContentToken::Kind::Stray: // a brace: ")" and ">" do not parse
            markBad("a stray brace");
            return;
        default:
            break;
        }
        append(raw);
    }

    void endOperation(bool keep, const std::string& text) {
        if (keep) {
            m_out += text;
            m_out += '\n';
        } else {
            problem(m_pendingProblem);
            ++m_result.droppedOperations;
            m_result.changed = true;
        }
        m_pending.clear();
        m_pendingBad = false;
        m_pendingProblem.clear();
        m_nesting = 0;
    }

    Status onOperator(std::string_view word) {
        const std::string op(word);
        if (m_nesting > 0) markBad("an array or dictionary left open before " + op);
        if (op == "BI" && !m_pendingBad && m_pending.empty()) return inlineImage();
        if (op == "ID" || op == "EI") markBad("a stray " + op);
        std::string text = m_pending.empty() ? op : m_pending + ' ' + op;
        endOperation(!m_pendingBad, text);
        return {};
    }

    // BI <entries> ID <one white-space byte><data> EI, kept whole, moved from LZW to Flate, or
    // dropped when it does not parse.
    Status inlineImage() {
        std::string entries;
        while (true) {
            auto token = read();
            if (!token) {
                markBad("an inline image cut short by the end of the data");
                return {};
            }
            const bool word = token->token.kind == ContentToken::Kind::Word;
            if (word && token->token.text == "ID") break;
            if (!token->fault.empty() || (word && wordKind(token->token.text) == WordKind::Operator)) {
                // Skip to the image's end, if it has one, and drop it.
                markBad("an inline image dictionary that does not parse");
                return skipImage();
            }
            entries += token->token.text;
            entries += ' ';
        }
        const std::string_view content = m_reader.data();
        if (m_reader.position() >= content.size()) {
            markBad("an inline image cut short by the end of the data");
            return {};
        }
        const char separator = content[m_reader.position()];
        const std::size_t dataStart = m_reader.position() + 1;
        const std::size_t dataEnd = endOfInlineImageData(content, dataStart);
        if (dataEnd >= content.size()) return cutImage(entries, separator, dataStart);
        m_reader.seek(dataEnd + 2); // past its EI
        Object dict;
        try {
            dict = Object::parse("<< " + entries + ">>", "inline image");
        } catch (const std::exception&) {
            markBad("an inline image dictionary that does not parse");
            endOperation(false, {});
            return {};
        }
        std::string bytes(content.substr(dataStart, dataEnd - dataStart));
        auto reencoded = dict.isDictionary() ? reencodeLzw(dict, bytes, m_inlineBudget)
                                             : Result<bool>(false);
        if (!reencoded) {
            if (reencoded.error().message().find("more than") != std::string::npos)
                return fail("inline image: " + reencoded.error().message());
            markBad("an inline image whose LZW data " + reencoded.error().message());
            endOperation(false, {});
            return {};
        }
        std::string text = "BI";
        if (*reencoded) {
            ++m_result.reencodedImages;
            m_result.changed = true;
            for (const auto& key : dict.getKeys())
                text += ' ' + key + ' ' + dict.getKey(key).unparse();
            text += "\nID ";
            text += bytes;
            text += "\nEI";
        } else {
            text += ' ' + entries + "ID";
            text += separator;
            text += bytes;
            text += "EI";
        }
        endOperation(true, text);
        return {};
    }

    // An inline image the data ends in: its complete rows are kept, drawn where they were (viewers
    // draw what there is and leave the rest unpainted); an image whose rows cannot be told
    // (filtered, or a colour space from the resources) is dropped.
    Status cutImage(const std::string& entries, char separator, std::size_t dataStart) {
        const std::string problemText = "an inline image cut short by the end of the data";
        const std::string_view rest = m_reader.data().substr(dataStart);
        m_reader.seek(m_reader.data().size());
        Object dict;
        try {
            dict = Object::parse("<< " + entries + ">>", "inline image");
        } catch (const std::exception&) {
        }
        Object height = dict.isDictionary()
                            ? (dict.hasKey("/Height") ? dict.getKey("/Height") : dict.getKey("/H"))
                            : Object::newNull();
        const long long rowBytes =
            dict.isDictionary() ? inlineRowBytes(dict).value_or(0) : 0;
        long long rows = rowBytes > 0 ? static_cast<long long>(rest.size()) / rowBytes : 0;
        if (height.isInteger()) rows = std::min(rows, height.getIntValue());
        if (!height.isInteger() || rows <= 0) {
            markBad(problemText);
            endOperation(false, {});
            return {};
        }
        problem(problemText);
        m_result.changed = true;
        dict.replaceKey(dict.hasKey("/Height") ? "/Height" : "/H", Object::newInteger(rows));
        // The rows kept fill the top of the image's unit square, as they did.
        const double kept = static_cast<double>(rows) / static_cast<double>(height.getIntValue());
        std::string text = "q 1 0 0 " + Object::newReal(kept, 6).unparse() + " 0 " +
                           Object::newReal(1 - kept, 6).unparse() + " cm\nBI";
        for (const auto& key : dict.getKeys())
            text += ' ' + key + ' ' + dict.getKey(key).unparse();
        text += "\nID";
        text += separator;
        text.append(rest, 0, static_cast<std::size_t>(rows * rowBytes));
        text += "\nEI\nQ";
        endOperation(true, text);
        return {};
    }

    // After a dictionary that does not parse: reads up to the word EI, or the end.
    Status skipImage() {
        while (auto token = read()) {
            if (token->token.kind == ContentToken::Kind::Word && token->token.text == "EI") {
                endOperation(false, {});
                return {};
            }
        }
        return {};
    }

    ContentTokenReader m_reader;
    std::size_t m_inlineBudget;
    bool m_continued;
    std::string m_out;
    std::string m_pending; // the operands read since the last operator
    bool m_pendingBad = false;
    std::string m_pendingProblem;
    int m_nesting = 0;
    ContentSalvage m_result;
};

} // namespace

Result<ContentSalvage> salvageContent(std::string_view content, std::size_t maxInlineBytes,
                                      bool continued) {
    return Salvager(content, maxInlineBytes, continued).run();
}

} // namespace nuvra::fixer::streams
