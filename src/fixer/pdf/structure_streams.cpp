#include "fixer/pdf/structure_streams.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace nuvra::fixer::pdf {
namespace {

constexpr std::size_t kMegabyte = 1u << 20;
// The file is searched in pieces of this size.
constexpr std::size_t kChunk = 1u << 20;
// How far before a type name its object's "obj" keyword is looked for, and how far after it the
// dictionary may go on: a structure stream's dictionary is a few hundred bytes.
constexpr std::size_t kDictReach = 16 * 1024;

bool isWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool isDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0'; }
bool endsToken(char c) { return isWhite(c) || isDelimiter(c); }

// Reads up to `length` bytes at `offset`; fewer only at the end of the source.
std::size_t readAt(InputSource& source, qpdf_offset_t offset, char* out, std::size_t length) {
    source.seek(offset, SEEK_SET);
    std::size_t done = 0;
    while (done < length) {
        const std::size_t n = source.read(out + done, length - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

struct TypeName {
    qpdf_offset_t offset;
    bool xref;
};

// Adds where the names /ObjStm and /XRef stand (as whole names) in `text`, which begins at
// `start` in the file; a name that begins at or after `limit` is left to the next piece.
void findTypeNamesIn(std::string_view text, qpdf_offset_t start, std::size_t limit,
                     std::vector<TypeName>& found) {
    static constexpr std::string_view kObjStm = "/ObjStm", kXRef = "/XRef";
    const char* begin = text.data();
    const char* end = begin + std::min(limit, text.size());
    // One pass over the slashes finds both names.
    for (const char* at = begin; at < end; ++at) {
        at = static_cast<const char*>(std::memchr(at, '/', static_cast<std::size_t>(end - at)));
        if (!at) break;
        const std::string_view rest(at, static_cast<std::size_t>(begin + text.size() - at));
        for (auto [name, xref] : {std::pair{kObjStm, false}, std::pair{kXRef, true}}) {
            if (!rest.starts_with(name)) continue;
            if (rest.size() == name.size() || endsToken(rest[name.size()]))
                found.push_back({start + static_cast<qpdf_offset_t>(at - begin), xref});
        }
    }
}

// Where the names /ObjStm and /XRef stand in the file: searched in `bytes` when the whole file
// is at hand, else read from `source` in pieces.
std::vector<TypeName> findTypeNames(InputSource& source, qpdf_offset_t size,
                                    std::string_view bytes) {
    std::vector<TypeName> found;
    if (bytes.size() == static_cast<std::size_t>(size)) {
        findTypeNamesIn(bytes, 0, bytes.size(), found);
    } else {
        constexpr std::size_t kOverlap = 8; // longer than either name
        std::vector<char> buffer(kChunk + kOverlap);
        for (qpdf_offset_t start = 0; start < size; start += static_cast<qpdf_offset_t>(kChunk)) {
            const std::size_t length = readAt(source, start, buffer.data(), buffer.size());
            findTypeNamesIn({buffer.data(), length}, start, kChunk, found);
        }
    }
    return found;
}

// One stream to measure: its number (for the message), its dictionary, where its data lies.
struct StructureStream {
    int number = 0, generation = 0;
    bool xref = false;
    QPDFObjectHandle dict;
    qpdf_offset_t dataStart = 0, dataLength = 0;
};

// The integer that ends just before `end` in `text` (after skipping white space), and where it
// starts; nothing when there is none.
std::optional<std::pair<long long, std::size_t>> integerBefore(std::string_view text,
                                                               std::size_t end) {
    while (end > 0 && isWhite(text[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && start + 9 > end && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    if (start == end || (start > 0 && !endsToken(text[start - 1]))) return std::nullopt;
    return std::pair{std::stoll(std::string(text.substr(start, end - start))), start};
}

// Where the data of a stream that ends at or after `from` finishes: the "endstream" keyword.
std::optional<qpdf_offset_t> findEndstream(InputSource& source, qpdf_offset_t from,
                                           qpdf_offset_t size) {
    static constexpr std::string_view kEnd = "endstream";
    std::vector<char> buffer(kChunk + kEnd.size());
    for (qpdf_offset_t start = from; start < size; start += static_cast<qpdf_offset_t>(kChunk)) {
        const std::size_t length = readAt(source, start, buffer.data(), buffer.size());
        const std::size_t at = std::string_view(buffer.data(), length).find(kEnd);
        if (at != std::string_view::npos) return start + static_cast<qpdf_offset_t>(at);
        if (length < buffer.size()) break;
    }
    return std::nullopt;
}

// The stream whose dictionary holds the type name at `name`, read with `scratch` as the parse
// context (references in it resolve to nothing); nothing when the bytes there are not an object
// holding a stream.
std::optional<StructureStream> streamAround(InputSource& source, qpdf_offset_t size,
                                            const TypeName& name, QPDF& scratch) {
    const qpdf_offset_t from = std::max<qpdf_offset_t>(0, name.offset - qpdf_offset_t(kDictReach));
    std::string window(static_cast<std::size_t>(name.offset - from) + kDictReach, '\0');
    window.resize(readAt(source, from, window.data(), window.size()));
    const std::size_t at = static_cast<std::size_t>(name.offset - from);

    // "N G obj <<" before the name: the last "obj" keyword there.
    std::size_t obj = std::string_view(window).rfind("obj", at);
    while (obj != std::string::npos &&
           ((obj > 0 && !endsToken(window[obj - 1])) || !endsToken(window[obj + 3])))
        obj = obj ? std::string_view(window).rfind("obj", obj - 1) : std::string::npos;
    if (obj == std::string::npos) return std::nullopt;
    StructureStream stream;
    stream.xref = name.xref;
    if (auto generation = integerBefore(window, obj)) {
        if (auto number = integerBefore(window, generation->second)) {
            stream.number = static_cast<int>(std::min<long long>(number->first, INT32_MAX));
            stream.generation = static_cast<int>(std::min<long long>(generation->first, 65535));
        }
    }
    const std::size_t open = window.find("<<", obj + 3);
    if (open == std::string::npos || open > at) return std::nullopt;

    auto input = std::make_shared<BufferInputSource>("structure stream", window.substr(open));
    QPDFTokenizer tokenizer;
    bool empty = false;
    stream.dict = QPDFObjectHandle::parse(input, "structure stream", tokenizer, empty, nullptr,
                                          &scratch);
    if (!stream.dict.isDictionary()) return std::nullopt;
    // "stream", then CR LF or LF (a lone CR is taken too, as readers do).
    auto keyword = tokenizer.readToken(input, "structure stream", true);
    if (keyword.getType() != QPDFTokenizer::tt_word || keyword.getValue() != "stream")
        return std::nullopt;
    qpdf_offset_t data = input->tell();
    char eol[2] = {};
    const std::size_t got = input->read(eol, 2);
    if (got > 0 && eol[0] == '\r') ++data;
    if ((got > 1 && eol[0] == '\r' && eol[1] == '\n') || (got > 0 && eol[0] == '\n')) ++data;
    stream.dataStart = from + static_cast<qpdf_offset_t>(open) + data;

    QPDFObjectHandle length = stream.dict.getKey("/Length");
    if (length.isInteger() && length.getIntValue() >= 0 &&
        length.getIntValue() <= size - stream.dataStart) {
        stream.dataLength = length.getIntValue();
    } else {
        auto end = findEndstream(source, stream.dataStart, size);
        if (!end) return std::nullopt;
        stream.dataLength = *end - stream.dataStart;
    }
    return stream;
}

// Hands the raw bytes of a stream in the file to the library's decoding pipeline.
class FileRangeProvider : public QPDFObjectHandle::StreamDataProvider {
public:
    FileRangeProvider(InputSource& source, qpdf_offset_t start, qpdf_offset_t length)
        : m_source(source), m_start(start), m_length(length) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        std::vector<char> buffer(64 * 1024);
        for (qpdf_offset_t done = 0; done < m_length;) {
            const auto want = static_cast<std::size_t>(
                std::min<qpdf_offset_t>(m_length - done, qpdf_offset_t(buffer.size())));
            const std::size_t n = readAt(m_source, m_start + done, buffer.data(), want);
            if (n == 0) break;
            pipeline->write(reinterpret_cast<unsigned char*>(buffer.data()), n);
            done += static_cast<qpdf_offset_t>(n);
        }
        pipeline->finish();
    }

private:
    InputSource& m_source;
    qpdf_offset_t m_start, m_length;
};

// Counts decoded bytes and tokens, and stops the decoding (by throwing, which the library turns
// into a failed decoding) once either passes its limit.
class CountingSink : public Pipeline {
public:
    // For a cross-reference stream, whose data is binary and never tokenised.
    static constexpr std::size_t kNoTokenLimit = SIZE_MAX;
    CountingSink(std::size_t byteLimit, std::size_t tokenLimit)
        : Pipeline("structure stream counter", nullptr), m_byteLimit(byteLimit),
          m_tokenLimit(tokenLimit) {}
    void write(unsigned char const* data, size_t length) override {
        if (length > m_byteLimit - m_bytes) stop(Exceeded::Bytes);
        m_bytes += length;
        if (m_tokenLimit == kNoTokenLimit) return;
        m_tokens += countTokens(data, length);
        if (m_tokens > m_tokenLimit) stop(Exceeded::Tokens);
    }
    void finish() override {}
    std::size_t bytes() const { return m_bytes; }
    std::size_t tokens() const { return m_tokens; }
    enum class Exceeded { No, Bytes, Tokens };
    Exceeded exceeded = Exceeded::No;

private:
    [[noreturn]] void stop(Exceeded which) {
        exceeded = which;
        throw std::length_error("structure stream over its bound");
    }
    enum class CharClass : unsigned char { Regular, White, Opening, Closing };
    // Counts where tokens begin: every opening delimiter (a name's slash, an array, dictionary,
    // string or comment) and every run of regular characters that does not continue a name.
    // Strings count once per word, which errs on the side of more; the count carries over from
    // one piece to the next.
    std::size_t countTokens(unsigned char const* data, std::size_t length) {
        static const std::array<CharClass, 256> kClasses = [] {
            std::array<CharClass, 256> classes{};
            for (unsigned char c : std::string_view(" \n\r\t\f\0", 6))
                classes[c] = CharClass::White;
            for (unsigned char c : std::string_view("([{</%")) classes[c] = CharClass::Opening;
            for (unsigned char c : std::string_view(")]}>")) classes[c] = CharClass::Closing;
            return classes;
        }();
        std::size_t count = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const CharClass kind = kClasses[data[i]];
            if (kind == CharClass::Opening || (kind == CharClass::Regular && m_startsToken))
                ++count;
            // A regular character after white space or a delimiter other than the slash starts
            // a token; after a slash it is the name's first character.
            m_startsToken = kind != CharClass::Regular && data[i] != '/';
        }
        return count;
    }
    std::size_t m_byteLimit, m_tokenLimit;
    std::size_t m_bytes = 0, m_tokens = 0;
    bool m_startsToken = true;
};

} // namespace

namespace {

// max(`floor`, `perInputByte` x `inputSize`), saturating.
std::size_t scaledBound(std::uint64_t inputSize, std::size_t perInputByte, std::size_t floor) {
    const std::uint64_t scaled =
        inputSize > SIZE_MAX / perInputByte ? SIZE_MAX : inputSize * perInputByte;
    return std::max<std::size_t>(floor, static_cast<std::size_t>(scaled));
}

} // namespace

std::size_t structureStreamBudget(std::uint64_t inputSize) {
    return scaledBound(inputSize, kStructureStreamBytesPerInputByte, kMinStructureStreamBytes);
}

std::size_t structureStreamTokenBudget(std::uint64_t inputSize) {
    return scaledBound(inputSize, kStructureStreamTokensPerInputByte, kMinStructureStreamTokens);
}

Status checkStructureStreams(InputSource& source, std::string_view bytes) {
    source.seek(0, SEEK_END);
    const qpdf_offset_t size = source.tell();
    const std::size_t budget = structureStreamBudget(static_cast<std::uint64_t>(size));
    const std::size_t tokenBudget = structureStreamTokenBudget(static_cast<std::uint64_t>(size));
    std::size_t total = 0, tokens = 0;
    QPDF scratch;
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
    std::set<qpdf_offset_t> measured; // a dictionary may name both types, or a name twice
    for (const TypeName& name : findTypeNames(source, size, bytes)) {
        std::optional<StructureStream> stream;
        try {
            stream = streamAround(source, size, name, scratch);
        } catch (const std::exception&) {
            continue; // not a readable object: the library judges it
        }
        if (!stream || !measured.insert(stream->dataStart).second) continue;
        CountingSink sink(budget - total,
                          stream->xref ? CountingSink::kNoTokenLimit : tokenBudget - tokens);
        try {
            QPDFObjectHandle copy = QPDFObjectHandle::newStream(&scratch);
            copy.replaceStreamData(std::make_shared<FileRangeProvider>(source, stream->dataStart,
                                                                       stream->dataLength),
                                   stream->dict.getKey("/Filter"),
                                   stream->dict.getKey("/DecodeParms"));
            copy.pipeStreamData(&sink, nullptr, 0, qpdf_dl_specialized, true, false);
        } catch (const std::exception&) {
            // Undecodable here (damaged, or encrypted): the library reports it if it matters.
        }
        scratch.getWarnings();
        const char* kind = stream->xref ? "cross-reference stream" : "object stream";
        if (sink.exceeded == CountingSink::Exceeded::Bytes)
            return fail(format("%s %d %d decodes past %zu MB, the bound on the structure streams "
                               "of a file of this size (probably a compression bomb)",
                               kind, stream->number, stream->generation, budget / kMegabyte));
        if (sink.exceeded == CountingSink::Exceeded::Tokens)
            return fail(format("%s %d %d holds more than %zu tokens, the bound on the structure "
                               "streams of a file of this size (probably a compression bomb)",
                               kind, stream->number, stream->generation, tokenBudget));
        total += sink.bytes();
        tokens += sink.tokens();
    }
    return {};
}

} // namespace nuvra::fixer::pdf
