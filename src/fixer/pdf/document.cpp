#include "fixer/pdf/document.h"

#include "fixer/assets/assets.h"
#include "fixer/log/logger.h"

#include "fixer/pdf/structure_streams.h"
#include "fixer/files/input_source.h"
#include "platform/files.h"

#include <algorithm>
#include <functional>
#include <map>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <zlib.h>

namespace nuvra::fixer {

struct PdfDocument::Impl {
    // Declared before `qpdf` so that the bytes of an in-memory source outlive the parser that
    // reads them.
    std::shared_ptr<const void> memorySource;
    std::unique_ptr<QPDF> qpdf = std::make_unique<QPDF>();
    bool initialized = false;
    // Object number -> generation of the entries of the parsed cross-reference table.
    std::map<int, int> generations;
    bool generationsLoaded = false;
    // Program-lifetime data (the font set) that streams of this document share, by its address
    // and size.
    std::map<std::pair<const char*, size_t>,
             std::shared_ptr<QPDFObjectHandle::StreamDataProvider>> staticData;
    // Decoded bytes handed out by decodeStream so far, and the first decoding over the budget.
    std::size_t decodedTotal = 0;
    std::optional<Error> decodeLimitError;
    // Decoded bytes counted by checkStreamDecodes so far.
    std::size_t checkedTotal = 0;
    std::string repairNotes;
    InfoStamp infoStamp;
    // Size of the input in bytes, which the decoding budget grows with.
    std::size_t inputSize = 0;
    // Replacements of each stream's data through replaceStreamData.
    std::map<QPDFObjGen, std::uint64_t> streamDataVersions;
};

namespace {

// Stream data that lives for the whole program (built into it): handed to the writer straight
// from where it lies, never copied onto the heap first. The pages of a built-in font file are
// handed back once it is written, so the fonts never sit in memory all at once.
class StaticBytesProvider : public QPDFObjectHandle::StreamDataProvider {
public:
    explicit StaticBytesProvider(std::string_view bytes) : m_bytes(bytes) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        pipeline->write(reinterpret_cast<const unsigned char*>(m_bytes.data()), m_bytes.size());
        assets::ReleaseFontPages(m_bytes);
        pipeline->finish();
    }

private:
    std::string_view m_bytes;
};

Error libraryError(const std::exception& e) { return Error(e.what()); }

// The end of a decoding pipeline: collects decoded bytes into `out`, or only counts them when
// `out` is null, and stops the decoding by throwing once more than `limit` bytes arrive. The
// library turns the exception into a failed decoding; `exceeded` tells that case apart.
class BoundedSink : public Pipeline {
public:
    BoundedSink(std::string* out, std::size_t limit) : Pipeline("bounded sink", nullptr),
        m_out(out), m_limit(limit) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > m_limit - m_count) {
            exceeded = true;
            throw std::length_error("decoded data over the limit");
        }
        m_count += len;
        if (m_out) m_out->append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    std::size_t count() const { return m_count; }
    bool exceeded = false;

private:
    std::string* m_out;
    std::size_t m_limit;
    std::size_t m_count = 0;
};

constexpr std::size_t kMegabyte = 1u << 20;

// Returns the warnings QPDF recorded since the last call (and clears them).
std::string drainWarnings(QPDF& q) {
    std::string text;
    for (auto const& w : q.getWarnings()) {
        if (!text.empty()) text += "; ";
        text += w.what();
    }
    return text;
}

Result<std::string> zlibCompress(std::string_view data) {
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::string out(bound, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                       reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return fail(format("flate compression failed (zlib error %d)", rc));
    out.resize(bound);
    return out;
}

} // namespace

PdfDocument::PdfDocument() : m_impl(std::make_unique<Impl>()) {
    m_impl->qpdf->setSuppressWarnings(true);
}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

Result<PdfDocument> PdfDocument::parseFile(const std::string& description, FILE* file) {
    PdfDocument doc;
    try {
        auto source = std::make_shared<PdfFileSource>(description, fileno(file));
        if (auto bounded = pdf::checkStructureStreams(*source); !bounded)
            return std::unexpected(bounded.error());
        source->rewind();
        doc.m_impl->qpdf->processInputSource(source);
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
    doc.m_impl->repairNotes = drainWarnings(*doc.m_impl->qpdf);
    platform::FileStatus info;
    if (platform::statDescriptor(fileno(file), info) == 0 && info.size > 0)
        doc.m_impl->inputSize = static_cast<std::size_t>(info.size);
    doc.m_impl->initialized = true;
    return doc;
}

Result<PdfDocument> PdfDocument::parseMemory(const std::string& description, std::string bytes) {
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    const std::string_view view = *owned;
    return parseBytes(description, view, std::move(owned));
}

Result<PdfDocument> PdfDocument::parseBytes(const std::string& description, std::string_view bytes,
                                            std::shared_ptr<const void> keepAlive,
                                            StructureStreams structure) {
    PdfDocument doc;
    doc.m_impl->inputSize = bytes.size();
    doc.m_impl->memorySource = std::move(keepAlive);
    try {
        // The buffer only points at the bytes (it frees nothing); the parser never writes to it.
        auto source = std::make_shared<BufferInputSource>(
            description,
            new Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                       bytes.size()),
            true);
        if (structure == StructureStreams::Measure) {
            if (auto bounded = pdf::checkStructureStreams(*source, bytes); !bounded)
                return std::unexpected(bounded.error());
            source->rewind();
        }
        doc.m_impl->qpdf->processInputSource(source);
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
    doc.m_impl->repairNotes = drainWarnings(*doc.m_impl->qpdf);
    doc.m_impl->initialized = true;
    return doc;
}

bool PdfDocument::isInitialized() const { return m_impl && m_impl->initialized; }
bool PdfDocument::isEncrypted() const { return m_impl->qpdf->isEncrypted(); }
QPDF& PdfDocument::qpdf() { return *m_impl->qpdf; }

Object PdfDocument::trailer() { return m_impl->qpdf->getTrailer(); }

Result<Object> PdfDocument::catalog() {
    try {
        Object root = m_impl->qpdf->getTrailer().getKey("/Root");
        if (!root.isDictionary()) return fail("catalog (Root) not found or not a dictionary");
        return root;
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

std::vector<Object> PdfDocument::allObjects() {
    try {
        return m_impl->qpdf->getAllObjects();
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<Object> PdfDocument::tableObjects() {
    std::vector<Object> out;
    try {
        auto table = m_impl->qpdf->getXRefTable();
        out.reserve(table.size());
        for (auto const& [og, entry] : table) {
            if (entry.getType() == 0) continue;
            Object object = m_impl->qpdf->getObject(og);
            if (!object.isNull()) out.push_back(std::move(object));
        }
    } catch (const std::exception&) {
        return allObjects(); // the library's own walk, which repairs what it can
    }
    return out;
}

std::vector<Object> PdfDocument::allPages() {
    auto const& pages = m_impl->qpdf->getAllPages();
    return {pages.begin(), pages.end()};
}

Object PdfDocument::inheritedAttribute(Object page, const std::string& key) {
    return QPDFPageObjectHelper(page).getAttribute(key, false);
}

Object PdfDocument::object(QPDFObjGen id) { return m_impl->qpdf->getObject(id); }

void PdfDocument::removeObject(QPDFObjGen id) {
    m_impl->qpdf->replaceObject(id, Object::newNull());
}

std::unordered_map<int, PdfDocument::StoredObject> PdfDocument::storedObjects() {
    std::unordered_map<int, StoredObject> stored;
    try {
        // The last entry of a number is the generation read; it may lie in an object stream.
        for (auto const& [og, entry] : m_impl->qpdf->getXRefTable()) {
            if (entry.getType() == 1)
                stored[og.getObj()] = {entry.getOffset(), og.getGen()};
            else if (entry.getType() == 2)
                stored.erase(og.getObj());
        }
    } catch (const std::exception&) {
    }
    return stored;
}

void PdfDocument::loadGenerations() {
    if (m_impl->generationsLoaded) return;
    try {
        for (auto const& [og, entry] : m_impl->qpdf->getXRefTable()) {
            if (entry.getType() != 0) m_impl->generations[og.getObj()] = og.getGen();
        }
    } catch (const std::exception&) {
    }
    m_impl->generationsLoaded = true;
}

bool PdfDocument::isUnreadableReference(Object value) {
    try {
        if (!value.isIndirect()) return false;
        loadGenerations();
        auto it = m_impl->generations.find(value.getObjectID());
        if (it == m_impl->generations.end() || it->second != value.getGeneration()) return false;
        return value.isNull();
    } catch (const std::exception&) {
        return true;
    }
}

const std::string& PdfDocument::repairNotes() const { return m_impl->repairNotes; }

Object PdfDocument::objectByNumber(int number) {
    if (number <= 0) return Object::newNull();
    loadGenerations();
    auto it = m_impl->generations.find(number);
    int gen = it == m_impl->generations.end() ? 0 : it->second;
    try {
        Object o = m_impl->qpdf->getObject(number, gen);
        o.isNull(); // resolves; a missing object reads as null
        return o;
    } catch (const std::exception&) {
        return Object::newNull();
    }
}

std::int64_t PdfDocument::tableSize() {
    std::int64_t highest = 0;
    for (auto& o : allObjects()) highest = std::max<std::int64_t>(highest, o.getObjectID());
    return highest + 1;
}

Object PdfDocument::addObject(const Object& direct) { return m_impl->qpdf->makeIndirectObject(direct); }

Result<Object> PdfDocument::newFlateStream(std::string_view data) {
    auto compressed = zlibCompress(data);
    if (!compressed) return std::unexpected(compressed.error());
    try {
        size_t length = compressed->size();
        Object stream = m_impl->qpdf->newStream(std::move(*compressed));
        stream.replaceStreamData(stream.getRawStreamData(), Object::newName("/FlateDecode"),
                                 Object::newNull());
        stream.getDict().replaceKey("/Length", Object::newInteger(static_cast<long long>(length)));
        return stream;
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

Result<Object> PdfDocument::newStreamFromStaticEncoded(std::string_view encoded,
                                                       const std::string& filter) {
    try {
        auto& shared = m_impl->staticData[{encoded.data(), encoded.size()}];
        if (!shared) shared = std::make_shared<StaticBytesProvider>(encoded);
        Object stream = m_impl->qpdf->newStream();
        stream.replaceStreamData(shared, Object::newName(filter), Object::newNull());
        stream.getDict().replaceKey("/Length",
                                    Object::newInteger(static_cast<long long>(encoded.size())));
        return stream;
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

Object PdfDocument::newPlainStream(std::string_view data) {
    Object stream = m_impl->qpdf->newStream(std::string(data));
    stream.getDict().replaceKey("/Length", Object::newInteger(static_cast<long long>(data.size())));
    return stream;
}

Result<std::string> PdfDocument::rawStreamData(Object stream, std::size_t maxBytes) {
    std::string out;
    try {
        if (!stream.isStream()) return fail("not a stream");
        // The library's own raw read grows a buffer piece by piece and copies it out: for
        // megabytes of font programs that copying costs more than the reading.
        Object length = stream.getDict().getKey("/Length");
        if (length.isInteger() && length.getIntValue() > 0 &&
            static_cast<unsigned long long>(length.getIntValue()) <= maxBytes)
            out.reserve(static_cast<std::size_t>(length.getIntValue()));
        BoundedSink sink(&out, maxBytes);
        bool whole = false;
        try {
            bool filtered = false;
            whole = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_none, true, false);
        } catch (const std::exception&) {
            if (!sink.exceeded) throw;
        }
        if (sink.exceeded) return fail(format("stored data over %zu bytes", maxBytes));
        if (!whole) return fail("the stored data could not be read");
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
    return out;
}

Result<std::string> PdfDocument::decodeStream(Object stream, std::size_t maxBytes,
                                              bool* overLimit, std::string* salvaged) {
    if (overLimit) *overLimit = false;
    if (salvaged) salvaged->clear();
    if (!stream.isStream()) return fail("object is not a stream");
    QPDF& q = *m_impl->qpdf;
    const std::size_t total = decodedTotalBudget();
    const std::size_t budgetLeft = total - std::min(total, m_impl->decodedTotal);
    const std::size_t budget = std::min(kMaxDecodedStreamBytes, budgetLeft);
    const std::size_t limit = std::min(maxBytes, budget);
    std::string data;
    BoundedSink sink(&data, limit);
    drainWarnings(q);
    try {
        bool attempted = false;
        bool ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_all, false, false);
        std::string warnings = drainWarnings(q);
        // Damaged data counts as much as good data: the work was done either way.
        m_impl->decodedTotal += sink.count();
        if (sink.exceeded) {
            if (overLimit) *overLimit = true;
            if (maxBytes < budget)
                return fail(format("decoded data exceeds the limit of %zu bytes", maxBytes));
            Error error(budgetLeft < kMaxDecodedStreamBytes
                            ? format("the streams of this document decode to more than %zu MB, "
                                     "the decoding limit (probably a compression bomb)",
                                     total / kMegabyte)
                            : format("stream %d %d decodes to more than %zu MB, the decoding "
                                     "limit (probably a compression bomb)",
                                     stream.getObjectID(), stream.getGeneration(),
                                     kMaxDecodedStreamBytes / kMegabyte));
            if (!m_impl->decodeLimitError) m_impl->decodeLimitError = error;
            return std::unexpected(error);
        }
        if (!ok || !warnings.empty()) {
            if (salvaged) *salvaged = std::move(data);
            return fail("unable to decode stream: " +
                        (warnings.empty() ? std::string("damaged data") : warnings));
        }
        if (!attempted) return fail("unable to decode stream: unsupported filter");
        return data;
    } catch (const std::exception& e) {
        m_impl->decodedTotal += sink.count();
        drainWarnings(q);
        if (salvaged && !sink.exceeded) *salvaged = std::move(data);
        return fail(std::string("unable to decode stream: ") + e.what());
    }
}

Result<bool> PdfDocument::checkStreamDecodes(Object stream) {
    if (!stream.isStream()) return fail("object is not a stream");
    QPDF& q = *m_impl->qpdf;
    const std::size_t total = decodedTotalBudget();
    const std::size_t limit =
        std::min(kMaxDecodedStreamBytes, total - std::min(total, m_impl->checkedTotal));
    BoundedSink counter(nullptr, limit);
    drainWarnings(q);
    try {
        bool attempted = false;
        bool ok = stream.pipeStreamData(&counter, &attempted, 0, qpdf_dl_all, false, false);
        std::string warnings = drainWarnings(q);
        m_impl->checkedTotal += counter.count();
        if (counter.exceeded) return false;
        if (!attempted) return fail("unsupported filter");
        if (!ok || !warnings.empty())
            return fail(warnings.empty() ? std::string("damaged data") : warnings);
        return true;
    } catch (const std::exception& e) {
        m_impl->checkedTotal += counter.count();
        drainWarnings(q);
        if (counter.exceeded) return false;
        return fail(e.what());
    }
}

std::size_t PdfDocument::decodedTotalBudget() const {
    const std::size_t scaled = m_impl->inputSize > SIZE_MAX / kDecodedBytesPerInputByte
                                   ? SIZE_MAX
                                   : m_impl->inputSize * kDecodedBytesPerInputByte;
    return std::max(kMinDecodedTotalBytes, scaled);
}

Status PdfDocument::replaceStreamData(Object stream, const std::string& data) {
    try {
        if (stream.isIndirect()) ++m_impl->streamDataVersions[stream.getObjGen()];
        stream.replaceStreamData(data, Object::newNull(), Object::newNull());
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

std::uint64_t PdfDocument::streamDataVersion(const Object& stream) const {
    if (!stream.isIndirect()) return 0;
    auto it = m_impl->streamDataVersions.find(stream.getObjGen());
    return it == m_impl->streamDataVersions.end() ? 0 : it->second;
}

const std::optional<Error>& PdfDocument::decodeLimitError() const {
    return m_impl->decodeLimitError;
}

Result<int> PdfDocument::pageCount() {
    auto root = catalog();
    if (!root) return std::unexpected(root.error());
    try {
        Object pages = root->getKey("/Pages");
        if (!pages.isDictionary()) return fail("page tree root (Pages) not found");
        Object count = pages.getKey("/Count");
        if (!count.isInteger()) return fail("page tree root has no valid Count");
        long long n = count.getIntValue();
        if (n < 0 || n > 1'000'000'000) return fail("page tree root has no valid Count");
        return static_cast<int>(n);
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

Result<Object> PdfDocument::page(int oneBasedIndex) {
    try {
        auto const& pages = m_impl->qpdf->getAllPages();
        drainWarnings(*m_impl->qpdf);
        if (oneBasedIndex < 1 || static_cast<size_t>(oneBasedIndex) > pages.size())
            return fail(format("page %d not found", oneBasedIndex));
        return pages[static_cast<size_t>(oneBasedIndex - 1)];
    } catch (const std::exception& e) {
        drainWarnings(*m_impl->qpdf);
        return std::unexpected(libraryError(e));
    }
}

void PdfDocument::setVersion(const std::string& version) {
    // The header version is forced by the writer; the catalog declares the same version.
    auto root = catalog();
    if (root) root->replaceKey("/Version", Object::newName("/" + version));
}

std::string PdfDocument::headerVersion() const { return m_impl->qpdf->getPDFVersion(); }

Status PdfDocument::optimize() {
    // Share identical streams (same dictionary and same encoded bytes): every reference to a
    // later copy is redirected to the first one. Fonts, images and form XObjects that several
    // pages or documents merged together carry twice end up stored once.
    try {
        std::map<std::string, Object> firstByContent;
        std::map<QPDFObjGen, Object> replacement;
        for (auto& o : allObjects()) {
            if (!o.isStream()) continue;
            Object dict = o.getDict();
            auto raw = o.getRawStreamData();
            std::string key = dict.unparse() + '\n' +
                              std::string(reinterpret_cast<const char*>(raw->getBuffer()),
                                          raw->getSize());
            auto [it, inserted] = firstByContent.emplace(std::move(key), o);
            if (!inserted) replacement.emplace(o.getObjGen(), it->second);
        }
        if (replacement.empty()) return {};
        // Rewrite references in every dictionary and array of the document.
        std::function<void(Object)> rewrite = [&](Object container) {
            if (container.isArray()) {
                int n = container.getArrayNItems();
                for (int i = 0; i < n; ++i) {
                    Object item = container.getArrayItem(i);
                    if (item.isIndirect()) {
                        auto r = replacement.find(item.getObjGen());
                        if (r != replacement.end()) container.setArrayItem(i, r->second);
                    } else if (item.isArray() || item.isDictionary()) {
                        rewrite(item);
                    }
                }
            } else if (container.isDictionary()) {
                for (auto const& key : container.getKeys()) {
                    Object item = container.getKey(key);
                    if (item.isIndirect()) {
                        auto r = replacement.find(item.getObjGen());
                        if (r != replacement.end()) container.replaceKey(key, r->second);
                    } else if (item.isArray() || item.isDictionary()) {
                        rewrite(item);
                    }
                }
            }
        };
        for (auto& o : allObjects()) rewrite(o.isStream() ? o.getDict() : o);
        rewrite(trailer());
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

void PdfDocument::setInfoStamp(InfoStamp stamp) { m_impl->infoStamp = std::move(stamp); }

std::string PdfDocument::libraryVersion() { return "qpdf " + QPDF::QPDFVersion(); }

namespace {

// The trailer written is the document's own: /Size, /Root, /Info and /ID, whatever else the input
// held. The writer puts the real object count in place of /Size, and only when the key is there.
// /Encrypt stays for the reader of the input; the writer leaves it out.
void keepOwnTrailerEntries(Object trailerDict) {
    for (const auto& key : trailerDict.getKeys()) {
        if (key != "/Size" && key != "/Root" && key != "/Info" && key != "/ID" &&
            key != "/Encrypt")
            trailerDict.removeKey(key);
    }
    if (!trailerDict.getKey("/Size").isInteger())
        trailerDict.replaceKey("/Size", Object::newInteger(0));
}

} // namespace

Status PdfDocument::prepareForWrite() {
    try {
        Object trailerDict = trailer();
        if (trailerDict.hasKey("/ID")) {
            Object id = trailerDict.getKey("/ID");
            if (!id.isArray() || id.getArrayNItems() != 2)
                return fail("invalid file identifier: ID must have exactly two elements");
        }
        auto root = catalog();
        if (!root) return std::unexpected(root.error());
        root->removeKey("/Version");
        keepOwnTrailerEntries(trailerDict);

        std::string now = QUtil::qpdf_time_to_pdf_time(QUtil::get_current_qpdf_time());
        Object info = trailerDict.getKey("/Info");
        if (!info.isDictionary()) {
            info = addObject(Object::newDictionary());
            trailerDict.replaceKey("/Info", info);
        }
        const InfoStamp& stamp = m_impl->infoStamp;
        auto text = [](const std::string& value, const std::string& fallback) {
            return Object::newUnicodeString(value.empty() ? fallback : value);
        };
        info.replaceKey("/CreationDate", text(stamp.creationDate, now));
        info.replaceKey("/ModDate", text(stamp.modDate, now));
        info.replaceKey("/Producer", text(stamp.producer, libraryVersion()));
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

namespace {

// Filters the writer undoes (and replaces by Flate) at its default decoding level.
bool isGeneralFilter(const std::string& name) {
    static const char* const kNames[] = {"/FlateDecode", "/Fl", "/LZWDecode", "/LZW",
                                         "/ASCIIHexDecode", "/AHx", "/ASCII85Decode", "/A85"};
    for (const char* k : kNames)
        if (name == k) return true;
    return false;
}

// True when the writer would decode this stream to write it again: its filters are all general
// ones and it is not simply Flate (which the writer copies as it is).
bool writerDecodes(Object stream) {
    Object filter = stream.getDict().getKey("/Filter");
    if (filter.isName()) {
        const std::string name = filter.getName();
        return isGeneralFilter(name) && name != "/FlateDecode" && name != "/Fl";
    }
    if (!filter.isArray() || filter.getArrayNItems() == 0) return false;
    for (auto& item : filter.aitems())
        if (!item.isName() || !isGeneralFilter(item.getName())) return false;
    return true;
}

// True when one of the stream's filters is LZW.
bool usesLzw(Object stream) {
    Object filter = stream.getDict().getKey("/Filter");
    auto isLzw = [](Object name) {
        return name.isNameAndEquals("/LZWDecode") || name.isNameAndEquals("/LZW");
    };
    if (isLzw(filter)) return true;
    if (filter.isArray())
        for (auto& item : filter.aitems())
            if (isLzw(item)) return true;
    return false;
}

} // namespace

Status PdfDocument::limitCopiedStreams() {
    // The writer re-encodes streams with older filters (LZW, ASCII filters, filter chains) as
    // Flate, decoding each completely. A stream whose decoded size passes the budget is copied
    // as it is instead, so a compression bomb the engine never reads costs no more than the
    // budget; one compressed with LZW cannot stay so and ends the conversion. Measuring decodes
    // such streams once more; they are rare in ordinary files.
    std::size_t budgetLeft = decodedTotalBudget();
    try {
        for (auto& o : allObjects()) {
            if (!o.isStream() || !o.getFilterOnWrite() || !writerDecodes(o)) continue;
            const std::size_t limit = std::min(kMaxDecodedStreamBytes, budgetLeft);
            BoundedSink counter(nullptr, limit);
            bool attempted = false;
            o.pipeStreamData(&counter, &attempted, 0, qpdf_dl_generalized, true, false);
            budgetLeft -= counter.count();
            if (counter.exceeded) {
                if (usesLzw(o)) {
                    drainWarnings(*m_impl->qpdf);
                    return fail(format("stream %d %d is compressed with LZW, which PDF/A does "
                                       "not allow, and re-encoding it would pass the decoding "
                                       "limit (probably a compression bomb)",
                                       o.getObjectID(), o.getGeneration()));
                }
                o.setFilterOnWrite(false);
                warn("stream %d %d copied as it is: re-encoding it would pass the decoding limit",
                     o.getObjectID(), o.getGeneration());
            }
        }
    } catch (const std::exception&) {
        // Measuring is best effort; the writer reports real damage itself.
    }
    drainWarnings(*m_impl->qpdf);
    return {};
}

namespace {

// Writes `qpdf` with the settings of every output (no encryption, an end-of-line before each
// endstream, version 1.7); `setOutput` says where the bytes go, `collect` takes them from the
// writer when they are kept in memory.
Status writeDocument(QPDF& qpdf, const std::function<void(QPDFWriter&)>& setOutput,
                     const std::function<void(QPDFWriter&)>& collect = {}) {
    try {
        QPDFWriter writer(qpdf);
        setOutput(writer);
        writer.setPreserveEncryption(false);
        writer.setNewlineBeforeEndstream(true);
        writer.forcePDFVersion("1.7");
        writer.write();
        drainWarnings(qpdf);
        if (collect) collect(writer);
        return {};
    } catch (const std::exception& e) {
        drainWarnings(qpdf);
        return std::unexpected(libraryError(e));
    }
}

} // namespace

Status PdfDocument::write(FILE* out, const std::string& description) {
    if (auto ok = prepareForWrite(); !ok) return ok;
    if (auto ok = limitCopiedStreams(); !ok) return ok;
    return writeDocument(*m_impl->qpdf, [&](QPDFWriter& writer) {
        writer.setOutputFile(description.c_str(), out, false);
    });
}

Result<std::string> PdfDocument::writeToMemory() {
    if (auto ok = prepareForWrite(); !ok) return std::unexpected(ok.error());
    if (auto ok = limitCopiedStreams(); !ok) return std::unexpected(ok.error());
    std::string bytes;
    auto written = writeDocument(
        *m_impl->qpdf, [](QPDFWriter& writer) { writer.setOutputMemory(); },
        [&](QPDFWriter& writer) {
            auto buffer = writer.getBufferSharedPointer();
            bytes.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        });
    if (!written) return std::unexpected(written.error());
    return bytes;
}

// ---------------------------------------------------------------------------------------------

} // namespace nuvra::fixer
