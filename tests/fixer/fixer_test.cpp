// The conversion pipeline: failure rows, nothing written on refusal, writer effects.
#include "fixer/fixer.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "fixer/metadata/xmp.h"
#include "fixer/pdf/document.h"
#include "platform/paths.h"
#include "support/pdf_fixtures.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

namespace {

ConversionOptions levelB() {
    ConversionOptions o;
    o.Level = rules::Level::B;
    return o;
}

// Returns an empty string on success and the error message otherwise, so a test can compare with
// "" and still see the cause when it fails. What the pipeline printed goes to `log`, also after a
// failed conversion.
std::string runQuiet(const std::filesystem::path& in, const std::filesystem::path& out,
                     ConversionOptions o, std::string* log = nullptr) {
    ::testing::internal::CaptureStdout();
    auto r = FixPDFA(platform::pathText(in), platform::pathText(out), o);
    std::string captured = ::testing::internal::GetCapturedStdout();
    if (log) *log = captured;
    return r ? std::string() : r.error().message();
}

// QPDF reads lazily from memory, so the parsed document keeps its own copy of the bytes.
struct Parsed {
    // Declared before `pdf` so that it is destroyed after it: members go in reverse order, and the
    // QPDF object points into these bytes.
    std::string bytes;
    QPDF pdf;
    QPDF* operator->() { return &pdf; }
};

std::unique_ptr<Parsed> parse(std::string bytes) {
    auto p = std::make_unique<Parsed>();
    // The bytes must be in their final place before data() is taken, since moving a short string
    // changes its address. For the same reason the object lives on the heap and is handed out by
    // pointer.
    p->bytes = std::move(bytes);
    p->pdf.setSuppressWarnings(true);
    p->pdf.processMemoryFile("out", p->bytes.data(), p->bytes.size());
    return p;
}

} // namespace

TEST(FixPDFA, ConvertsAndStampsWriterEffects) {
    TempDir dir;
    writeFile(dir.file("in.pdf"), helloPdf());
    std::string log;
    EXPECT_EQ(runQuiet(dir.file("in.pdf"), dir.file("out.pdf"), levelB(), &log), "");
    EXPECT_NE(log.find("Starting pipeline for " + dir.file("in.pdf").string() + "..."),
              std::string::npos);
    EXPECT_NE(log.find("Generating output file in " + dir.file("out.pdf").string() + "..."),
              std::string::npos);
    EXPECT_EQ(log.find("PDF/UA-1"), std::string::npos);

    std::string out = readFile(dir.file("out.pdf"));
    // rfind with position 0 can match only at the start, so this is a "starts with" test. The
    // header line is 9 bytes long, which is why the second line is read from offset 9.
    ASSERT_EQ(out.rfind("%PDF-1.7\n", 0), 0u);
    // Binary comment line of four bytes above 127.
    auto second = out.substr(9, 6);
    EXPECT_EQ(second[0], '%');
    for (int i = 1; i <= 4; ++i) EXPECT_GE(static_cast<unsigned char>(second[i]), 128);
    // An end-of-line before every `endstream`, also after data that ends without one (the XMP
    // packet ends with "?>").
    size_t streams = 0;
    // Each search resumes 9 bytes on, the length of "endstream". Reading the byte before a hit
    // stays in range because the file is known to start with the header.
    for (size_t at = out.find("endstream"); at != std::string::npos;
         at = out.find("endstream", at + 9), ++streams)
        EXPECT_TRUE(out[at - 1] == '\n' || out[at - 1] == '\r') << "before offset " << at;
    EXPECT_GE(streams, 3u); // content, profile, XMP
    // This can match only if the XMP packet is stored uncompressed, with a line end added after
    // its closing "?>".
    EXPECT_NE(out.find("?>\nendstream"), std::string::npos);

    auto parsed = parse(out);
    auto& q = *parsed;
    EXPECT_FALSE(q->isEncrypted());
    auto info = q->getTrailer().getKey("/Info");
    ASSERT_TRUE(info.isDictionary());
    EXPECT_TRUE(info.getKey("/CreationDate").isString());
    EXPECT_EQ(info.getKey("/CreationDate").getUTF8Value().rfind("D:", 0), 0u);
    EXPECT_TRUE(info.getKey("/ModDate").isString());
    EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), xmpProducer()); // as in the XMP packet
    auto id = q->getTrailer().getKey("/ID");
    ASSERT_TRUE(id.isArray());
    EXPECT_EQ(id.getArrayNItems(), 2);
    EXPECT_EQ(id.getArrayItem(1).getStringValue().size(), 16u);
    // A /Version in the catalog can override the version in the header, so the header must be the
    // only place that states it.
    EXPECT_FALSE(q->getRoot().hasKey("/Version"));
}

TEST(FixPDFA, KeepsFirstIdentifierAndReplacesSecond) {
    TempDir dir;
    auto pdf = newEmptyPdf();
    addPage(*pdf, "");
    pdf->getTrailer().replaceKey("/ID", QPDFObjectHandle::parse("[<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]"));
    QPDFWriter w(*pdf);
    w.setOutputMemory();
    w.setStaticID(false);
    w.write();
    auto buf = w.getBufferSharedPointer();
    std::string in(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
    writeFile(dir.file("in.pdf"), in);
    // The identifiers to compare with are read back from the written input and not taken from the
    // literal above, because QPDFWriter makes its own second identifier when it writes.
    auto parsedIn = parse(in);
    auto original = (*parsedIn)->getTrailer().getKey("/ID");

    ASSERT_EQ(runQuiet(dir.file("in.pdf"), dir.file("out.pdf"), levelB()), "");
    auto parsedOut = parse(readFile(dir.file("out.pdf")));
    auto id = (*parsedOut)->getTrailer().getKey("/ID");
    EXPECT_EQ(id.getArrayItem(0).getStringValue(), original.getArrayItem(0).getStringValue());
    EXPECT_NE(id.getArrayItem(1).getStringValue(), original.getArrayItem(1).getStringValue());
}

TEST(FixPDFA, CreatesOutputWithUmaskAppliedToReadWriteBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits";
#else
    TempDir dir;
    writeFile(dir.file("in.pdf"), helloPdf());
    // The umask belongs to the whole process, so it is put back before the first assertion, which
    // could leave the test early. With 022, read and write for all (0666) becomes 0644. The result
    // of the conversion is not looked at here: if it failed, the stat below finds no file.
    mode_t old = ::umask(022);
    runQuiet(dir.file("in.pdf"), dir.file("out.pdf"), levelB());
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif
}

// Failure rows where nothing may be written at the output path.
struct RefusalCase {
    const char* name;
    std::string input;           // bytes of the input file ("<missing>" for none)
    std::string expectedPrefix;  // start of the returned message
};

// GoogleTest finds this overload by argument type. Without it a failing row would be printed as
// the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class FixPDFARefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FixPDFARefusal, ReturnsNestedErrorAndWritesNothing) {
    const auto& c = GetParam();
    TempDir dir;
    if (c.input != "<missing>") writeFile(dir.file("in.pdf"), c.input);
    // Known content at the output path shows both kinds of damage: a file that was replaced and
    // one that was opened and truncated before the error.
    writeFile(dir.file("out.pdf"), "existing content");
    std::string msg = runQuiet(dir.file("in.pdf"), dir.file("out.pdf"), levelB());
    // Only the start of the message is compared; the nested cause that follows may differ between
    // rows and platforms.
    EXPECT_EQ(msg.rfind(c.expectedPrefix, 0), 0u) << msg;
    EXPECT_EQ(readFile(dir.file("out.pdf")), "existing content");
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. The encrypted row fails because the conversion is given no password.
INSTANTIATE_TEST_SUITE_P(
    Rows, FixPDFARefusal,
    ::testing::Values(
        RefusalCase{"MissingInput", "<missing>", "unable to open input file: "},
        RefusalCase{"EmptyFile", "", "error reading PDF context: "},
        RefusalCase{"Garbage", "this is not a PDF at all", "error reading PDF context: "},
        RefusalCase{"UserPassword", encryptPdf(helloPdf(), "secret", "owner"),
                    "error reading PDF context: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixPDFA, SamePathRefusedAfterStagesAndInputUntouched) {
    TempDir dir;
    std::string original = helloPdf();
    writeFile(dir.file("a.pdf"), original);
    std::string log;
    std::string msg = runQuiet(dir.file("a.pdf"), dir.file("a.pdf"), levelB(), &log);
    EXPECT_EQ(msg, "input and output paths cannot be the same");
    EXPECT_EQ(readFile(dir.file("a.pdf")), original);
    // The refusal has to come before the output stage announces itself.
    EXPECT_EQ(log.find("Generating output file"), std::string::npos);
}

// Writing over the file being read would truncate the input while the parser still reads it:
// the same file reached by another path text (or a hard link) is refused as well.
TEST(FixPDFA, SameFileUnderAnotherPathIsRefusedAndKept) {
    TempDir dir;
    std::string original = helloPdf();
    writeFile(dir.file("a.pdf"), original);
    std::filesystem::create_hard_link(dir.file("a.pdf"), dir.file("link.pdf"));
    std::string in = dir.file("a.pdf").string();
    // The first path differs only in its text, while the hard link is a second name for the same
    // file. Neither comparing path texts nor resolving symbolic links would find the second, so
    // the identity of the file itself has to be compared.
    for (std::string other : {(dir.path() / "." / "a.pdf").string(), dir.file("link.pdf").string()}) {
        EXPECT_EQ(runQuiet(in, other, levelB()), "input and output paths cannot be the same");
        EXPECT_EQ(readFile(dir.file("a.pdf")), original);
    }
}

TEST(FixPDFA, MissingOutputFolderFailsAtCreation) {
    TempDir dir;
    writeFile(dir.file("in.pdf"), helloPdf());
    std::string msg = runQuiet(dir.file("in.pdf"), dir.file("no/such/out.pdf"), levelB());
    EXPECT_EQ(msg.rfind("unable to create output file: ", 0), 0u) << msg;
}

TEST(FixPDFA, MalformedIdentifierFailsBeforeAnyByteIsWritten) {
    for (const char* id : {"[<01>]", "[<01> <02> <03>]"}) {
        TempDir dir;
        auto pdf = newEmptyPdf();
        addPage(*pdf, "");
        std::string bytes = writePdf(*pdf);
        // Patch the trailer's ID in place with an array of the wrong length.
        QPDF q;
        // The QPDF object reads from `bytes` without copying, so `bytes` must stay unchanged and
        // outlive `q`.
        q.processMemoryFile("x", bytes.data(), bytes.size());
        q.getTrailer().replaceKey("/ID", QPDFObjectHandle::parse(id));
        QPDFWriter w(q);
        w.setOutputMemory();
        w.setStaticID(true);
        w.write();
        auto buf = w.getBufferSharedPointer();
        std::string in(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
        // QPDFWriter rewrites the ID; put the malformed one back into the serialised trailer.
        auto pos = in.rfind("/ID [");
        // The last "/ID [" is the one in the trailer. The trailer follows the cross-reference
        // table, so an array of another length there moves none of the offsets the file records.
        ASSERT_NE(pos, std::string::npos);
        auto end = in.find(']', pos);
        std::string patched = in.substr(0, pos) + "/ID " + id + in.substr(end + 1);
        writeFile(dir.file("in.pdf"), patched);
        std::string msg = runQuiet(dir.file("in.pdf"), dir.file("out.pdf"), levelB());
        EXPECT_EQ(msg.rfind("error writing PDF: ", 0), 0u) << id << " -> " << msg;
        // Nothing reaches the output path, and the temporary file is gone.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
        // The one entry left in the folder is in.pdf.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST(FixPDFA, OptimizeSharesDuplicateStreams) {
    TempDir dir;
    auto pdf = newEmptyPdf();
    addPage(*pdf, "BT ET");
    addPage(*pdf, "BT ET");
    writeFile(dir.file("in.pdf"), writePdf(*pdf));
    auto o = levelB();
    o.Optimize = true;
    std::string log;
    ASSERT_EQ(runQuiet(dir.file("in.pdf"), dir.file("out.pdf"), o, &log), "");
    EXPECT_NE(log.find("Optimizing PDF structure..."), std::string::npos);
    auto parsed = parse(readFile(dir.file("out.pdf")));
    auto& q = *parsed;
    auto pages = q->getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    // Comparing object numbers shows that both pages refer to one stream; equal content in two
    // separate streams would not pass.
    EXPECT_EQ(pages[0].getKey("/Contents").getObjGen(), pages[1].getKey("/Contents").getObjGen());
}
