#pragma once
// The in-memory document of one conversion. Stages work on object handles (QPDFObjectHandle);
// parsing, object-table access, stream coding and the writer live behind this facade, which turns
// every exception of the PDF library into an Error value.

#include <cstdio>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "util/error.h"

class QPDF;

namespace nuvra::fixer {

using Object = QPDFObjectHandle;

class PdfDocument {
public:
    // Parses an open file (which stays owned, and open, by the caller) with the library defaults.
    static Result<PdfDocument> parseFile(const std::string& description, FILE* file);
    // Parses a PDF held in memory (tests, fuzzing).
    static Result<PdfDocument> parseMemory(const std::string& description, std::string bytes);
    // Whether the streams that hold a file's structure are measured against their bound
    // (structure_streams.h) before the library parses it: always for a file from outside.
    enum class StructureStreams { Measure, Trust };
    // Parses `bytes` where they lie, without a copy; `keepAlive` owns them (a mapped file, say)
    // and is held until the document is destroyed.
    static Result<PdfDocument> parseBytes(const std::string& description, std::string_view bytes,
                                          std::shared_ptr<const void> keepAlive,
                                          StructureStreams structure = StructureStreams::Measure);

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    // True once the library has fully set up the document from a file.
    bool isInitialized() const;
    bool isEncrypted() const;

    Object trailer();
    // The catalog dictionary, or an error when the trailer has no usable Root.
    Result<Object> catalog();

    // Every object of the object table (object-stream members included), free entries skipped.
    std::vector<Object> allObjects();
    // The objects the cross-reference table lists and that could be read, in object-number
    // order; unlike allObjects() it follows no reference, so it costs only their reading.
    std::vector<Object> tableObjects();
    // Where each object stored at the top level of the file (not in an object stream) begins,
    // by object number, as the cross-reference data gives it; the generation is the one that
    // objectByNumber() reads.
    struct StoredObject {
        std::int64_t offset;
        int generation;
    };
    std::unordered_map<int, StoredObject> storedObjects();
    // The object with this number whatever its generation; a null object when missing or free.
    Object objectByNumber(int number);
    // True when `value` refers to an object the file holds (listed in its cross-reference
    // table, directly or in an object stream) that could not be read: parsing damage turned it
    // into null. A reference to an object the file does not have is not damage.
    bool isUnreadableReference(Object value);
    // What the library repaired while parsing (its warnings, joined by "; "), or "".
    const std::string& repairNotes() const;
    // The size of the object table: one more than the highest object number in use. Counted in
    // 64 bits: a file may use the highest number there is (2147483647), and then the table holds
    // no room for a new object.
    std::int64_t tableSize();
    // Registers a direct object as a new indirect object numbered tableSize(), generation 0.
    Object addObject(const Object& direct);

    // A new indirect stream holding `data` compressed with zlib (default level), with
    // /Filter /FlateDecode and /Length set to the compressed size.
    Result<Object> newFlateStream(std::string_view data);
    // A new indirect stream whose data is `encoded`, already encoded with `filter` (e.g.
    // "/FlateDecode"): stored as is, /Filter and /Length set. `encoded` must stay valid and
    // unchanged for the whole program (data built into it, such as the font set): all streams
    // of this document made from the same bytes share one copy of them, so a document with a
    // thousand font dictionaries for one font holds that font once.
    Result<Object> newStreamFromStaticEncoded(std::string_view encoded, const std::string& filter);
    // A new indirect stream holding `data` unfiltered (e.g. XMP), /Length set.
    Object newPlainStream(std::string_view data);
    // Decodes a stream completely through all its filters; damaged data, or a filter the library
    // cannot decode, is an error. Decoding is bounded while it runs, never checked afterwards:
    // it stops as soon as the data passes `maxBytes` (the caller's own limit) or the document's
    // decoding budget (kMaxDecodedStreamBytes for one stream, decodedTotalBudget() for all the
    // streams one conversion decodes). `overLimit`, when given, tells a stop at a limit apart from
    // damaged data. Passing the document's budget is also kept as decodeLimitError(), so that a
    // stage that skips an undecodable item still ends the conversion. The total grows with the
    // input (kDecodedBytesPerInputByte, far above what ordinary compression reaches, counting
    // that stages decode a page twice) with kMinDecodedTotalBytes as its floor: a small file
    // cannot make the engine inflate gigabytes, while a large document is never refused for
    // its size alone. `salvaged`, when given, receives the bytes decoded before damaged data
    // stopped the decoding (left empty for any other failure).
    Result<std::string> decodeStream(Object stream, std::size_t maxBytes = SIZE_MAX,
                                     bool* overLimit = nullptr, std::string* salvaged = nullptr);
    // The stream's data as stored (still encoded), read into room made once from its /Length;
    // data longer than `maxBytes` is an error.
    static Result<std::string> rawStreamData(Object stream, std::size_t maxBytes = SIZE_MAX);
    // Decodes a stream completely through all its filters, counting the bytes without keeping
    // them, to tell that its data is whole. These checks share a budget of their own (as large as
    // decodedTotalBudget()), apart from decodeStream's: true when the data is whole, false when
    // the check stopped at that budget or at kMaxDecodedStreamBytes (nothing known), an error for
    // damaged data or a filter the library cannot decode.
    Result<bool> checkStreamDecodes(Object stream);
    // Replaces the data of a stream by `data`, stored unfiltered (the writer compresses it), and
    // counts the replacement in streamDataVersion. Stages replace stream data only through here.
    Status replaceStreamData(Object stream, const std::string& data);
    // How many times the data of `stream` was replaced through replaceStreamData (0 for a stream
    // never replaced, or a direct one). What is known about a stream's data, taken at one
    // version, no longer holds at another.
    std::uint64_t streamDataVersion(const Object& stream) const;
    // The first decoding that passed the document's budget, if any.
    const std::optional<Error>& decodeLimitError() const;

    static constexpr std::size_t kMaxDecodedStreamBytes = 128u << 20;
    static constexpr std::size_t kMinDecodedTotalBytes = 256u << 20;
    static constexpr std::size_t kDecodedBytesPerInputByte = 64;
    // The decoding budget of this document (for decodeStream, and apart from it for the streams
    // the writer re-encodes).
    std::size_t decodedTotalBudget() const;

    // The page count from the Count entry of the page-tree root.
    Result<int> pageCount();
    // Page dictionary number `oneBasedIndex`, found by walking the page tree.
    Result<Object> page(int oneBasedIndex);
    // Every page in order, as the library lists them (it repairs a page tree that lists one page
    // object twice by copying it).
    std::vector<Object> allPages();
    // The entry `key` of `page`, or of the nearest node above it that has one (Resources,
    // MediaBox, CropBox, Rotate); null when none has it.
    static Object inheritedAttribute(Object page, const std::string& key);
    // The object numbered as `id`; null when missing or free.
    Object object(QPDFObjGen id);
    // Makes the object numbered as `id` null: references to it read as null, the writer drops it.
    void removeObject(QPDFObjGen id);

    // Header version and catalog /Version ("1.7").
    void setVersion(const std::string& version);
    std::string headerVersion() const;

    // Library's structure optimisation: shares duplicate streams and resource dictionaries.
    Status optimize();

    // What the writer stamps into the document information: Producer and the CreationDate and
    // ModDate texts. Empty fields take the library's name and the time of writing. The metadata
    // stage sets them to what its XMP packet says, so that both agree in the output.
    struct InfoStamp {
        std::string producer, creationDate, modDate;
    };
    void setInfoStamp(InfoStamp stamp);

    // Serialises the complete document as a new PDF 1.7 file into `out` (not closed here).
    // Refuses (writing nothing) an /ID that exists without exactly two elements. Before writing it
    // removes the catalog /Version, stamps Info CreationDate, ModDate and Producer, and keeps
    // only /Size, /Root, /Info and /ID in the trailer. Every stream's data ends with an
    // end-of-line before `endstream`. Refused too: a stream compressed with LZW whose re-encoding
    // would pass the decoding budget.
    Status write(FILE* out, const std::string& description);
    // The same into memory (tests, fuzzing).
    Result<std::string> writeToMemory();

    // The library's name and version text, e.g. "qpdf 11.3.0".
    static std::string libraryVersion();
    // Direct access for the few operations not worth wrapping (tests, optimisation).
    QPDF& qpdf();

private:
    PdfDocument();
    Status prepareForWrite();
    Status limitCopiedStreams();
    void loadGenerations();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nuvra::fixer
