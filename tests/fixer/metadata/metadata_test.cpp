// Metadata stage: output intent with the built-in profile, the XMP packet (exact bytes and
// well-formedness), document information, PDF/UA catalog entries, version and identifier.
#include "fixer/metadata/metadata.h"

#include <cstdio>
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "fixer/colour/srgb_profile.h"
#include "fixer/fixer.h"
#include "fixer/metadata/pdf_date.h"
#include "fixer/metadata/xmp.h"
#include "platform/paths.h"
#include "support/pdf_fixtures.h"
#include "support/pdfa_fixture.h"
#include "support/raw_pdf.h"
#include "support/tools.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

namespace {

// A fixed date makes generateXMP() repeatable, so that the packet can be compared byte for byte;
// with no date argument the packet would change with the clock.
const std::string kDate = "2024-05-06T07:08:09+02:00";

// The packet without PDF/UA, byte for byte.
const std::string kPacketLevelA =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
  <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
    <rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">
      <pdfaid:part>2</pdfaid:part>
      <pdfaid:conformance>A</pdfaid:conformance>
    </rdf:Description>
    <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">
      <dc:title><rdf:Alt><rdf:li xml:lang="x-default">R&amp;D &lt;draft&gt;</rdf:li></rdf:Alt></dc:title>
      <dc:creator><rdf:Seq><rdf:li></rdf:li></rdf:Seq></dc:creator>
    </rdf:Description>
    <rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/">
      <xmp:CreateDate>2024-05-06T07:08:09+02:00</xmp:CreateDate>
      <xmp:ModifyDate>2024-05-06T07:08:09+02:00</xmp:ModifyDate>
      <xmp:MetadataDate>2024-05-06T07:08:09+02:00</xmp:MetadataDate>
      <xmp:CreatorTool>Lumenara srl - PDF/A-2 Fixer</xmp:CreatorTool>
    </rdf:Description>
    <rdf:Description rdf:about="" xmlns:pdf="http://ns.adobe.com/pdf/1.3/">
      <pdf:Producer>Lumenara srl - PDF/A-2 Fixer (qpdf)</pdf:Producer>
    </rdf:Description>
  </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";

// The 24 lines that PDF/UA adds after line 7.
const std::string kPdfUaLines =
    R"(    <rdf:Description rdf:about="" xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/">
      <pdfuaid:part>1</pdfuaid:part>
    </rdf:Description>
    <rdf:Description rdf:about="" xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/" xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#" xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">
      <pdfaExtension:schemas>
        <rdf:Bag>
          <rdf:li rdf:parseType="Resource">
            <pdfaSchema:namespaceURI>http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>
            <pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>
            <pdfaSchema:schema>PDF/UA ID Schema</pdfaSchema:schema>
            <pdfaSchema:property>
              <rdf:Seq>
                <rdf:li rdf:parseType="Resource">
                  <pdfaProperty:category>internal</pdfaProperty:category>
                  <pdfaProperty:description>Part of PDF/UA standard</pdfaProperty:description>
                  <pdfaProperty:name>part</pdfaProperty:name>
                  <pdfaProperty:valueType>Integer</pdfaProperty:valueType>
                </rdf:li>
              </rdf:Seq>
            </pdfaSchema:property>
          </rdf:li>
        </rdf:Bag>
      </pdfaExtension:schemas>
    </rdf:Description>
)";

// Runs xmllint on the text: success when it is well-formed XML, else xmllint's complaint.
::testing::AssertionResult wellFormedXml(const std::string& xml) {
    // The text goes through a file in a directory of this call's own, and xmllint's exit status of
    // 0 is what counts as well-formed. Its output, both streams of it, is sent to a second file so
    // that a failing test can show the parser's complaint instead of a bare false.
    TempDir dir;
    writeFile(dir.file("packet.xml"), xml);
    if (nuvra::testing::shell("xmllint --noout '" + dir.file("packet.xml").string() + "' >'" +
                              dir.file("complaint.txt").string() + "' 2>&1") == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << readFile(dir.file("complaint.txt"));
}

// Tests that rest on xmllint alone skip themselves when it is missing; tests that use it as an
// extra check leave that part out and go on.
bool haveXmllint() {
    return nuvra::testing::haveTool("xmllint");
}

// The trailer is a parameter because Info and ID hang there and not in the catalog; the default
// names just the catalog as Root.
PdfDocument parse(const std::map<int, std::string>& objects,
                  const std::string& trailer = "/Root 1 0 R") {
    auto doc = PdfDocument::parseMemory("meta", rawPdf(objects, trailer));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return std::move(*doc);
}

// The smallest document the stage needs: a catalog and an empty page tree. Tests copy the map,
// replace object 1 when the catalog needs more entries and use numbers from 3 on for their own
// objects.
const std::map<int, std::string> kMinimal = {
    {1, "<< /Type /Catalog /Pages 2 0 R >>"},
    {2, "<< /Type /Pages /Kids [ ] /Count 0 >>"},
};

// Runs the stage by itself, without writing a file, and throws away what it prints. The capture is
// closed before the status is returned, so a failed run does not leave stdout redirected.
Status runQuiet(PdfDocument& doc, const ConversionOptions& o) {
    ::testing::internal::CaptureStdout();
    ConversionRun run;
    auto r = processMetadata(doc, o, run);
    ::testing::internal::GetCapturedStdout();
    return r;
}

// Returns the string's stored bytes, not its text as Unicode. A value that is no string comes back
// in angle brackets, so a missing key reads "<null>" in the failure message and does not pass for
// an empty string.
std::string str(Object dict, const std::string& key) {
    Object v = dict.getKey(key);
    return v.isString() ? v.getStringValue() : "<" + v.unparse() + ">";
}

} // namespace

TEST(GenerateXMP, ExactPacketWithoutAndWithPdfUa) {
    // Author stays unset, and the expected packet still has a dc:creator with an empty list item.
    ConversionOptions o;
    o.Level = rules::Level::A;
    o.Title = "R&D <draft>";
    EXPECT_EQ(generateXMP(o, kDate), kPacketLevelA);

    o.ApplyPDFUA = true;
    std::string ua = generateXMP(o, kDate);
    std::string expected = kPacketLevelA;
    size_t afterLine7 = expected.find("    <rdf:Description rdf:about=\"\" xmlns:dc=");
    expected.insert(afterLine7, kPdfUaLines);
    EXPECT_EQ(ua, expected);
    // The packet has 23 lines and no newline after the last, so 22 newlines; the 24 lines for
    // PDF/UA bring them to 46.
    EXPECT_EQ(std::count(ua.begin(), ua.end(), '\n'), 46);
    EXPECT_EQ(std::count(kPacketLevelA.begin(), kPacketLevelA.end(), '\n'), 22);
}

TEST(GenerateXMP, IsWellFormedXmlWhateverTheTitle) {
    if (!haveXmllint())
        GTEST_SKIP() << "xmllint not installed (package libxml2-utils)";
    ConversionOptions o;
    // Between them, title and author contain the five characters that XML escapes, and the title
    // ends in a two-byte UTF-8 letter.
    o.Title = "Tom & Jerry's \"<b>best</b>\" caf\xC3\xA9";
    o.Author = "A <b> & 'c'";
    for (bool ua : {false, true}) {
        o.ApplyPDFUA = ua;
        // Without a date argument the packet carries the current time, so it can be checked for
        // form but not for exact text.
        std::string packet = generateXMP(o); // with the real clock
        EXPECT_TRUE(wellFormedXml(packet)) << packet;
    }
    // Control characters and broken UTF-8 (possible in file names) never break the packet.
    o.Title = "bad\x01\x1f name \xff\xc3 end\xed\xa0\x80";
    // XML 1.0 permits the tab but not \x01 and \x1f from the title. The title's other bytes break
    // UTF-8 in three ways: \xff occurs in no sequence, \xc3 lacks its second byte, and
    // \xed\xa0\x80 would encode a surrogate.
    o.Author = "ok\tauthor";
    for (bool ua : {false, true}) {
        o.ApplyPDFUA = ua;
        std::string packet = generateXMP(o);
        EXPECT_TRUE(wellFormedXml(packet)) << packet;
    }
    // The checker does reject broken XML.
    EXPECT_FALSE(wellFormedXml("<a><b></a>"));
}

// The level's letter is the only difference between the packets of the three levels.
TEST(GenerateXMP, ConformanceLetter) {
    const std::string levelA = "<pdfaid:conformance>A</pdfaid:conformance>";
    // Guards the replacement below: if the element were not found, replace() would get npos as its
    // position and throw std::out_of_range.
    ASSERT_NE(kPacketLevelA.find(levelA), std::string::npos);
    const std::pair<rules::Level, const char *> cases[] = {
        {rules::Level::B, "B"}, {rules::Level::U, "U"}, {rules::Level::A, "A"}};
    for (auto [level, letter] : cases) {
        ConversionOptions o;
        o.Level = level;
        o.Title = "R&D <draft>";
        // A fresh copy for each level, as the replacement would otherwise remove the text that the
        // next round looks for.
        std::string expected = kPacketLevelA;
        expected.replace(expected.find(levelA), levelA.size(),
                         std::string("<pdfaid:conformance>") + letter + "</pdfaid:conformance>");
        EXPECT_EQ(generateXMP(o, kDate), expected) << letter;
    }
}

TEST(GenerateXMP, EscapeXmlReplacesFiveCharactersOnce) {
    EXPECT_EQ(escapeXML("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    // Input that already looks like an entity is escaped again, so callers must pass plain text
    // and pass it once. Within one call the ampersands of the replacements must not be escaped in
    // turn: "<" becomes "&lt;" and not "&amp;lt;".
    EXPECT_EQ(escapeXML("&amp;"), "&amp;amp;");
    EXPECT_EQ(escapeXML("<<&&>>"), "&lt;&lt;&amp;&amp;&gt;&gt;");
    // A tab and the bytes of a UTF-8 letter pass through unchanged.
    EXPECT_EQ(escapeXML("tab\there \xC3\xA8"), "tab\there \xC3\xA8");
    EXPECT_EQ(escapeXML(""), "");
}

TEST(GenerateXMP, Rfc3339LocalDates) {
    // std::tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024.
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    // The second argument is the offset from UTC in seconds. It is written behind the time and
    // does not shift it: the clock reads 03:04:05 in all four results. Zero is written as Z, not
    // as +00:00.
    EXPECT_EQ(formatXmpDate(t, 0), "2024-01-02T03:04:05Z");
    EXPECT_EQ(formatXmpDate(t, 3600), "2024-01-02T03:04:05+01:00");
    // 20700 s are 5 × 3600 + 45 × 60, so the minutes of the offset must not be dropped.
    EXPECT_EQ(formatXmpDate(t, 20700), "2024-01-02T03:04:05+05:45");
    // For a negative offset the sign is written once and hours and minutes come from the
    // magnitude: 16200 s are 4 h 30 min.
    EXPECT_EQ(formatXmpDate(t, -16200), "2024-01-02T03:04:05-04:30");
    // The zone of the machine is unknown, so the pattern admits both Z and a numeric offset.
    EXPECT_TRUE(std::regex_match(currentXmpDate(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
        << currentXmpDate();
}

TEST(InjectOutputIntent, ReplacesIntentsWithOneSrgbIntent) {
    auto objects = kMinimal;
    // The existing intents sit in an array of their own, object 3, behind a reference. The result
    // must be a direct array in the catalog, not an edit of that object.
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /OutputIntents 3 0 R >>";
    objects[3] = "[ << /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (FOGRA39) >> ]";
    PdfDocument doc = parse(objects);
    // Read before the call, because the size of the table is the number expected for the next
    // object to be added, which is the profile stream.
    int expectedNumber = doc.tableSize();
    ASSERT_TRUE(injectOutputIntent(doc).has_value());

    Object catalog = *doc.catalog();
    Object intents = catalog.getKey("/OutputIntents");
    ASSERT_FALSE(intents.isIndirect());
    ASSERT_EQ(intents.getArrayNItems(), 1);
    Object intent = intents.getArrayItem(0);
    EXPECT_FALSE(intent.isIndirect());
    EXPECT_EQ(intent.getKey("/Type").unparse(), "/OutputIntent");
    EXPECT_EQ(intent.getKey("/S").unparse(), "/GTS_PDFA1");
    EXPECT_EQ(str(intent, "/OutputConditionIdentifier"), "sRGB IEC61966-2.1");
    EXPECT_EQ(str(intent, "/Info"), "sRGB IEC61966-2.1");
    EXPECT_EQ(str(intent, "/RegistryName"), "http://www.color.org");
    EXPECT_FALSE(intent.hasKey("/OutputCondition"));
    // Type, S, OutputConditionIdentifier, Info, RegistryName and DestOutputProfile make six, so an
    // additional key in the intent fails here even if no line above names it.
    EXPECT_EQ(intent.getKeys().size(), 6u);

    Object profile = intent.getKey("/DestOutputProfile");
    ASSERT_TRUE(profile.isIndirect());
    EXPECT_EQ(profile.getObjectID(), expectedNumber);
    EXPECT_EQ(profile.getGeneration(), 0);
    EXPECT_EQ(profile.getDict().getKey("/N").getIntValue(), 3);
    EXPECT_EQ(profile.getDict().getKey("/Filter").unparse(), "/FlateDecode");
    EXPECT_FALSE(profile.getDict().hasKey("/Alternate"));
    EXPECT_FALSE(profile.getDict().hasKey("/Range"));
    // Length must count the compressed bytes as stored, not the size of the decoded profile.
    EXPECT_EQ(profile.getDict().getKey("/Length").getIntValue(),
              static_cast<long long>(profile.getRawStreamData()->getSize()));
    auto decoded = doc.decodeStream(profile);
    ASSERT_TRUE(decoded.has_value());
    // Decoding has to give back the built-in profile exactly, which ties the Flate filter entry to
    // the data.
    EXPECT_EQ(*decoded, std::string(srgbProfile()));

    // A second run adds a second profile; only the newest is referenced.
    ASSERT_TRUE(injectOutputIntent(doc).has_value());
    Object again = doc.catalog()->getKey("/OutputIntents");
    ASSERT_EQ(again.getArrayNItems(), 1);
    // The number is higher by exactly one, so the first call added a single object: the intent and
    // its array are direct and take no numbers.
    EXPECT_EQ(again.getArrayItem(0).getKey("/DestOutputProfile").getObjectID(), expectedNumber + 1);
}

TEST(ProcessMetadata, CatalogStreamInfoVersionAndDefaultId) {
    auto objects = kMinimal;
    // The catalog starts with a version and a metadata stream that both have to give way; the
    // trailer below adds an Info dictionary but no ID.
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /Version /2.0 /Metadata 4 0 R >>";
    objects[3] = "<< /Title (Old title) /Author (Old author) /Subject (Kept) /Producer (X) >>";
    objects[4] = rawStream("/Type /Metadata /Subtype /XML", "<old/>");
    PdfDocument doc = parse(objects, "/Root 1 0 R /Info 3 0 R");
    ConversionOptions o;
    o.Level = rules::Level::B;
    o.Title = "Q&A <1>";
    ASSERT_TRUE(runQuiet(doc, o).has_value());

    Object catalog = *doc.catalog();
    Object metadata = catalog.getKey("/Metadata");
    ASSERT_TRUE(metadata.isStream());
    // The packet goes into a new stream; the old object 4 is not reused.
    EXPECT_NE(metadata.getObjectID(), 4);
    EXPECT_EQ(metadata.getDict().getKey("/Type").unparse(), "/Metadata");
    EXPECT_EQ(metadata.getDict().getKey("/Subtype").unparse(), "/XML");
    // Metadata is stored without a filter, so that software which does not read PDF can find the
    // packet in the file.
    EXPECT_FALSE(metadata.getDict().hasKey("/Filter"));
    auto packet = doc.decodeStream(metadata);
    ASSERT_TRUE(packet.has_value());
    // With no filter the stored and the decoded size are the same, so Length must equal the size
    // of the packet.
    EXPECT_EQ(metadata.getDict().getKey("/Length").getIntValue(),
              static_cast<long long>(packet->size()));
    EXPECT_NE(packet->find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_NE(packet->find(">Q&amp;A &lt;1&gt;</rdf:li>"), std::string::npos);
    // With ApplyPDFUA off, not even the namespace prefix may occur in the packet.
    EXPECT_EQ(packet->find("pdfuaid"), std::string::npos);

    Object info = doc.trailer().getKey("/Info");
    EXPECT_EQ(str(info, "/Title"), "Q&A <1>"); // unescaped in the dictionary
    // The options give no author, so the entry of the input stays, as does Subject, for which this
    // test sets no option. Producer is overwritten in any case.
    EXPECT_EQ(str(info, "/Author"), "Old author");
    EXPECT_EQ(str(info, "/Subject"), "Kept");
    EXPECT_EQ(str(info, "/Producer"), xmpProducer());

    // A Version in the catalog can override the one in the file header, so the old 2.0 must not
    // remain.
    EXPECT_EQ(catalog.getKey("/Version").unparse(), "/1.7");
    Object id = doc.trailer().getKey("/ID");
    ASSERT_EQ(id.getArrayNItems(), 2);
    // Neither input nor options supply an identifier, so both halves get the same default.
    EXPECT_EQ(id.getArrayItem(0).getStringValue(), "PDF/A-Fixer-ID-1");
    EXPECT_EQ(id.getArrayItem(1).getStringValue(), "PDF/A-Fixer-ID-1");

    // Without PDF/UA the accessibility entries are not touched.
    EXPECT_FALSE(catalog.hasKey("/MarkInfo"));
    EXPECT_FALSE(catalog.hasKey("/ViewerPreferences"));
    EXPECT_FALSE(catalog.hasKey("/Lang"));
}

TEST(ProcessMetadata, AuthorReachesInfoAndProducerAndIdIsKept) {
    auto objects = kMinimal;
    objects[3] = "<< /Author (Old) >>";
    PdfDocument doc = parse(objects, "/Root 1 0 R /Info 3 0 R /ID [ <01> <02> ]");
    ConversionOptions o;
    o.Author = "Ada & Bob";
    ASSERT_TRUE(runQuiet(doc, o).has_value());
    Object info = doc.trailer().getKey("/Info");
    EXPECT_EQ(str(info, "/Author"), "Ada & Bob");
    EXPECT_EQ(str(info, "/Producer"), xmpProducer()); // the packet's, whoever the author
    // Neither the options nor the input have a title, so no Title key is made up for the
    // dictionary.
    EXPECT_FALSE(info.hasKey("/Title"));
    // An identifier that the input brings along is kept with both halves, even though they differ.
    EXPECT_EQ(doc.trailer().getKey("/ID").unparse(), "[ <01> <02> ]");
}

// Non-ASCII titles are stored as UTF-16 text strings, so they read back as the same text;
// ASCII titles keep their bytes.
TEST(ProcessMetadata, InfoTextStringsReadBackAsTheOptionText) {
    // The first title has a letter and a euro sign outside ASCII, the second is plain ASCII; the
    // two take different ways of being stored.
    for (std::string title : {std::string("Relazione attivit\xC3\xA0 \xE2\x82\xAC.pdf"),
                              std::string("plain.pdf")}) {
        auto objects = kMinimal;
        objects[3] = "<< /Author (Old) >>";
        PdfDocument doc = parse(objects, "/Root 1 0 R /Info 3 0 R");
        ConversionOptions o;
        o.Title = title;
        ASSERT_TRUE(runQuiet(doc, o).has_value());
        Object t = doc.trailer().getKey("/Info").getKey("/Title");
        // getUTF8Value() decodes the stored string, whichever encoding it has, so this comparison
        // fits both titles.
        EXPECT_EQ(t.getUTF8Value(), title);
        if (title == "plain.pdf") {
            // getStringValue() gives the stored bytes; equality shows that an ASCII title gets no
            // byte-order mark and no second byte per character.
            EXPECT_EQ(t.getStringValue(), title);
        }
    }
}

TEST(ProcessMetadata, NoInfoDictionaryIsNotCreated) {
    // Three ways of having no usable Info: no entry, a reference to the absent object 9, and a
    // reference to an array. The stage must succeed each time and leave it so, even with a title
    // to store.
    for (const char* trailer :
         {"/Root 1 0 R", "/Root 1 0 R /Info 9 0 R", "/Root 1 0 R /Info 3 0 R"}) {
        auto objects = kMinimal;
        objects[3] = "[ (not a dictionary) ]";
        PdfDocument doc = parse(objects, trailer);
        ConversionOptions o;
        o.Title = "T";
        ASSERT_TRUE(runQuiet(doc, o).has_value()) << trailer;
        Object info = doc.trailer().getKey("/Info");
        EXPECT_FALSE(info.isDictionary()) << trailer;
    }
}

TEST(ProcessMetadata, PdfUaCatalogEntries) {
    struct Case {
        const char* catalogExtra;
        // Expected texts as unparse() prints them. qpdf keeps dictionary keys sorted, so
        // DisplayDocTitle comes before HideToolbar although it was added later.
        const char* markInfo, *prefs, *lang;
    };
    const Case cases[] = {
        {"", "<< /Marked true >>", "<< /DisplayDocTitle true >>", "(it)"},
        {"/MarkInfo << /Marked false /Suspects true >> /Lang (en-GB)"
         " /ViewerPreferences << /HideToolbar true >>",
         "<< /Marked true >>", "<< /DisplayDocTitle true /HideToolbar true >>", "(en-GB)"},
        {"/ViewerPreferences 3 0 R /Lang ()", "<< /Marked true >>", "3 0 R", "()"},
    };
    // The first row shows the values set when the catalog has none, with "it" as language. In the
    // second, MarkInfo is replaced as a whole, so Suspects vanishes with the old Marked false,
    // while the direct ViewerPreferences keeps HideToolbar and gains a key, and the given language
    // stays.
    for (auto const& c : cases) {
        auto objects = kMinimal;
        objects[1] = std::string("<< /Type /Catalog /Pages 2 0 R ") + c.catalogExtra + " >>";
        objects[3] = "<< /HideMenubar true >>";
        PdfDocument doc = parse(objects);
        ConversionOptions o;
        o.ApplyPDFUA = true;
        ASSERT_TRUE(runQuiet(doc, o).has_value());
        Object catalog = *doc.catalog();
        EXPECT_EQ(catalog.getKey("/MarkInfo").unparse(), c.markInfo) << c.catalogExtra;
        EXPECT_EQ(catalog.getKey("/ViewerPreferences").unparse(), c.prefs) << c.catalogExtra;
        EXPECT_EQ(catalog.getKey("/Lang").unparse(), c.lang) << c.catalogExtra;
        EXPECT_EQ(doc.objectByNumber(3).unparseResolved(), "<< /HideMenubar true >>");
        auto packet = doc.decodeStream(catalog.getKey("/Metadata"));
        EXPECT_NE(packet->find("<pdfuaid:part>1</pdfuaid:part>"), std::string::npos);
    }
}

TEST(ProcessMetadata, MissingCatalogIsAnError) {
    // The trailer's Root names an object that is not a dictionary.
    auto doc = PdfDocument::parseMemory(
        "meta", rawPdf({{1, "[ 1 2 ]"}, {2, "<< /Type /Pages /Kids [ ] /Count 0 >>"}}));
    // Whether such a file can be opened at all is up to the parser, so a refusal skips the test
    // and does not fail it.
    if (!doc)
        GTEST_SKIP() << "the library refuses such a file: " << doc.error().message();
    auto r = runQuiet(*doc, ConversionOptions{});
    ASSERT_FALSE(r.has_value());
    // Adding the output intent is the step that first reports the unusable catalog, and its prefix
    // tells the user where the run stopped. The text after it is left open.
    EXPECT_EQ(r.error().message().rfind("error injecting OutputIntent: ", 0), 0u)
        << r.error().message();
}

TEST(ProcessMetadata, ConvertedFileCarriesMetadataUncompressed) {
    TempDir dir;
    // Goes the whole way through files and FixPDFA(), so this test also covers the writer, which
    // the tests that call the stage alone do not reach.
    writeFile(dir.file("in.pdf"),
              rawPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>"},
                      {4, "<< /Title (Old) >>"}},
                     "/Root 1 0 R /Info 4 0 R"));
    ConversionOptions o;
    o.Level = rules::Level::U;
    o.Title = "Report";
    ::testing::internal::CaptureStdout();
    auto r =
        FixPDFA(platform::pathText(dir.file("in.pdf")), platform::pathText(dir.file("out.pdf")), o);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.has_value()) << r.error().message();

    std::string out = readFile(dir.file("out.pdf"));
    // The header of the written file must agree with the 1.7 that the stage puts into the catalog.
    EXPECT_EQ(out.rfind("%PDF-1.7", 0), 0u);
    // The packet is stored as generated, so it can be found in the file's bytes.
    size_t begin = out.find("<?xpacket begin=");
    size_t end = out.find("<?xpacket end=\"w\"?>");
    // Both positions are asserted before substr() uses them; npos as a start would throw.
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The end marker is 19 characters long, and adding them makes the packet include it.
    std::string packet = out.substr(begin, end + 19 - begin);
    EXPECT_NE(packet.find("<pdfaid:conformance>U</pdfaid:conformance>"), std::string::npos);
    if (haveXmllint()) {
        EXPECT_TRUE(wellFormedXml(packet));
    }

    QPDF q;
    q.setSuppressWarnings(true);
    // The file is read with a plain QPDF object, so the checks do not depend on the program's own
    // document class. `out` must stay unchanged while q is in use, since qpdf reads from that
    // memory.
    q.processMemoryFile("out", out.data(), out.size());
    EXPECT_EQ(q.getTrailer().getKey("/ID").getArrayItem(0).getStringValue(), "PDF/A-Fixer-ID-1");
    EXPECT_EQ(q.getTrailer().getKey("/Info").getKey("/Title").getStringValue(), "Report");
    Object intents = q.getRoot().getKey("/OutputIntents");
    ASSERT_EQ(intents.getArrayNItems(), 1);
    auto data = intents.getArrayItem(0).getKey("/DestOutputProfile").getStreamData(qpdf_dl_all);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()),
              std::string(srgbProfile()));
}

// The document written out and read back: its information dictionary and XMP packet.
struct WrittenBack {
    // The QPDF object below reads from this buffer and does not copy it. It is declared first so
    // that it is destroyed last, and the struct lives on the heap so that its address stays the
    // same when the pointer is returned.
    std::string bytes;
    QPDF pdf;
    // A handle into `pdf`, usable as long as this struct exists.
    Object info;
    std::string packet;
};

// Writing and parsing again means that the tests see what a reader of the file would see, with
// strings encoded and streams stored as they end up on disk.
std::unique_ptr<WrittenBack> writeAndReadBack(PdfDocument& doc) {
    auto w = std::make_unique<WrittenBack>();
    auto written = doc.writeToMemory();
    EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message());
    w->bytes = written ? *written : std::string();
    w->pdf.setSuppressWarnings(true);
    w->pdf.processMemoryFile("out", w->bytes.data(), w->bytes.size());
    w->info = w->pdf.getTrailer().getKey("/Info");
    // Asks for decoded data, so the packet would be read correctly even from a compressed stream.
    auto data = w->pdf.getRoot().getKey("/Metadata").getStreamData(qpdf_dl_all);
    w->packet.assign(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    return w;
}

TEST(PdfDate, ReadsPdfDatesAndWritesBothForms) {
    struct Case {
        // One input and its two expected forms; the XMP text is null whenever the PDF text is.
        const char* in, *pdf, *xmp; // pdf == nullptr: unreadable
    };
    // The readable rows show that the "D:" prefix, the apostrophe after the offset's minutes and
    // the minutes themselves may be missing; the output always has them in full, or Z for UTC. The
    // refused rows include 29 February in a year that is no leap year, month 13, hour 25, a
    // seconds field of one digit, an offset of one digit and text after the date.
    const Case cases[] = {
        {"D:20200102030405+01'00'", "D:20200102030405+01'00'", "2020-01-02T03:04:05+01:00"},
        {"D:20200102030405-05'30", "D:20200102030405-05'30'", "2020-01-02T03:04:05-05:30"},
        {"D:20200102030405Z", "D:20200102030405Z", "2020-01-02T03:04:05Z"},
        {"D:20200102030405Z00'00'", "D:20200102030405Z", "2020-01-02T03:04:05Z"},
        {"20200102030405+02", "D:20200102030405+02'00'", "2020-01-02T03:04:05+02:00"},
        // Missing fields take their lowest value; no zone is taken as UTC.
        {"D:2020", "D:20200101000000Z", "2020-01-01T00:00:00Z"},
        {"D:202002291730", "D:20200229173000Z", "2020-02-29T17:30:00Z"},
        {"D:20210229", nullptr, nullptr},
        {"D:20201301", nullptr, nullptr},
        {"D:20200102250000", nullptr, nullptr},
        {"D:2020010203040", nullptr, nullptr},
        {"D:20200102030405+1", nullptr, nullptr},
        {"D:20200102030405 junk", nullptr, nullptr},
        {"yesterday", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (auto const& c : cases) {
        auto d = parsePdfDate(c.in);
        ASSERT_EQ(d.has_value(), c.pdf != nullptr) << c.in;
        // An unreadable row ends here, as it has neither a date to format nor texts to compare
        // with.
        if (!d)
            continue;
        EXPECT_EQ(formatPdfDate(*d), c.pdf) << c.in;
        EXPECT_EQ(formatXmpDateTime(*d), c.xmp) << c.in;
    }
}

// What PDF/A asks of document information and XMP: the same texts and the same instants, read
// from the written file. The input's creation date is kept; its strings are decoded and escaped.
TEST(ProcessMetadata, InfoAndXmpAgreeInTheWrittenFile) {
    // The options below are left at their defaults, so the texts and the creation date in the
    // packet can come from nowhere but this Info dictionary.
    auto objects = kMinimal;
    // Title in UTF-16BE with a byte-order mark ("Caffè"), Author in PDFDocEncoding (0x84 is an
    // em dash there, 0xE9 an e acute).
    objects[3] = "<< /Title <FEFF004300610066006600E8> /Author (Ren\\351 \\204 x)"
                 " /Subject (R&D <notes>) /Keywords (a, b) /Creator (Writer 7)"
                 " /CreationDate (D:20200102030405+01'00') /Producer (Old) >>";
    PdfDocument doc = parse(objects, "/Root 1 0 R /Info 3 0 R");
    ASSERT_TRUE(runQuiet(doc, ConversionOptions{}).has_value());
    auto back = writeAndReadBack(doc);
    Object info = back->info;
    const std::string& packet = back->packet;
    // Finds the element's text with a pattern that steps over an rdf:Alt or rdf:Seq and its first
    // rdf:li when they are there, so simple and list properties are read alike. The text ends at
    // the next "<" and is still escaped. No real text can equal the "<missing" result, as it
    // cannot contain that character.
    auto element = [&packet](const std::string& name) {
        std::smatch m;
        std::regex re("<" + name + ">(?:<rdf:(?:Alt|Seq)><rdf:li[^>]*>)?([^<]*)<");
        return std::regex_search(packet, m, re) ? m[1].str() : "<missing " + name + ">";
    };
    EXPECT_EQ(element("dc:title"), "Caff\xC3\xA8"); // decoded
    // The octal escapes \351 and \204 are the bytes 0xE9 and 0x84; in UTF-8 the accented letter
    // becomes C3 A9 and the dash E2 80 94.
    EXPECT_EQ(element("dc:creator"), "Ren\xC3\xA9 \xE2\x80\x94 x");
    // Still escaped, because the lambda reads the packet as text and not through an XML parser.
    EXPECT_EQ(element("dc:description"), "R&amp;D &lt;notes&gt;");
    EXPECT_EQ(element("pdf:Keywords"), "a, b");
    EXPECT_EQ(element("xmp:CreatorTool"), "Writer 7");
    // The input's Producer is not carried over, unlike its Creator: the converted file names the
    // program that wrote it, in the packet and in Info alike.
    EXPECT_EQ(element("pdf:Producer"), xmpProducer());
    EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), xmpProducer());

    // The same instant in two notations; the offset +01:00 is kept and not converted to UTC.
    EXPECT_EQ(element("xmp:CreateDate"), "2020-01-02T03:04:05+01:00");
    EXPECT_EQ(info.getKey("/CreationDate").getUTF8Value(), "D:20200102030405+01'00'");
    auto modified = parsePdfDate(info.getKey("/ModDate").getUTF8Value());
    ASSERT_TRUE(modified.has_value()) << info.getKey("/ModDate").getUTF8Value();
    // ModDate is read and then written in the XMP form, because the two notations cannot be
    // compared as text.
    EXPECT_EQ(formatXmpDateTime(*modified), element("xmp:ModifyDate"));
    // The modification date is that of the conversion, so it must not repeat the creation date of
    // 2020.
    EXPECT_NE(element("xmp:ModifyDate"), element("xmp:CreateDate"));
    if (haveXmllint()) {
        EXPECT_TRUE(wellFormedXml(packet));
    }
}

// Options win over the input's entries; without Creator the program names itself; a date that
// cannot be read gives way to the time of conversion, in both places alike.
TEST(ProcessMetadata, OptionsAndMissingEntries) {
    auto objects = kMinimal;
    // Title and author compete with the options, the date is unreadable, and Subject, Keywords and
    // Creator are absent.
    objects[3] = "<< /Title (Input title) /Author (Input author) /CreationDate (garbage) >>";
    PdfDocument doc = parse(objects, "/Root 1 0 R /Info 3 0 R");
    ConversionOptions o;
    o.Title = "Option title";
    o.Author = "Option author";
    ASSERT_TRUE(runQuiet(doc, o).has_value());
    auto back = writeAndReadBack(doc);
    Object info = back->info;
    const std::string& packet = back->packet;
    EXPECT_NE(packet.find(">Option title<"), std::string::npos);
    EXPECT_NE(packet.find(">Option author<"), std::string::npos);
    // Both input texts begin with "Input", so one search shows that neither reached the packet.
    EXPECT_EQ(packet.find("Input"), std::string::npos);
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Option title");
    EXPECT_NE(packet.find("<xmp:CreatorTool>Lumenara srl - PDF/A-2 Fixer</xmp:CreatorTool>"),
              std::string::npos);
    // An absent Subject or Keywords leaves its element out; no empty element is written.
    EXPECT_EQ(packet.find("dc:description"), std::string::npos);
    EXPECT_EQ(packet.find("pdf:Keywords"), std::string::npos);
    // A readable CreationDate proves that the unreadable text was replaced in Info and not just
    // passed over for the packet.
    auto created = parsePdfDate(info.getKey("/CreationDate").getUTF8Value());
    ASSERT_TRUE(created.has_value());
    EXPECT_NE(packet.find("<xmp:CreateDate>" + formatXmpDateTime(*created) + "<"),
              std::string::npos);
    // Compared as exact text, so both entries have to come from the same moment; separate readings
    // of the clock could fall on either side of a second.
    EXPECT_EQ(info.getKey("/CreationDate").getUTF8Value(),
              info.getKey("/ModDate").getUTF8Value());
}

// An image's own packet stays when it keeps the packet rules; one with properties of a schema no
// extension schema declares (a scanner's own settings) is dropped, and the output conforms.
TEST(ProcessMetadata, ObjectPacketsThatBreakThePacketRulesAreDropped) {
    // Builds a small packet around one property, which is written as an attribute of
    // rdf:Description together with its namespace declaration. The two packets thus differ in
    // nothing but the schema they use.
    auto packet = [](const std::string& property) {
        return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"\" " + property + "/>"
               "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    };
    const std::string input = alteredPdf(helloPdf(), [&](QPDF& pdf) {
        auto page = pdf.getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0);
        // Makes a valid 1 by 1 RGB image from three bytes, so that nothing but its packet can give
        // the conversion a reason to treat it differently.
        auto image = [&](const std::string& xmp) {
            Object stream = pdf.newStream(std::string(3, '\xff'));
            stream.getDict().replaceKey("/Type", Object::newName("/XObject"));
            stream.getDict().replaceKey("/Subtype", Object::newName("/Image"));
            stream.getDict().replaceKey("/Width", Object::newInteger(1));
            stream.getDict().replaceKey("/Height", Object::newInteger(1));
            stream.getDict().replaceKey("/ColorSpace", Object::newName("/DeviceRGB"));
            stream.getDict().replaceKey("/BitsPerComponent", Object::newInteger(8));
            // newStream() creates an indirect object, so the image's Metadata entry becomes a
            // reference, as PDF requires of streams.
            Object meta = pdf.newStream(xmp);
            meta.getDict().replaceKey("/Type", Object::newName("/Metadata"));
            meta.getDict().replaceKey("/Subtype", Object::newName("/XML"));
            stream.getDict().replaceKey("/Metadata", meta);
            return stream;
        };
        Object xobjects = Object::newDictionary();
        // dc is one of the schemas that XMP predefines, so it needs no declaration in an extension
        // schema; the scan prefix in the next entry belongs to a namespace that nothing declares.
        xobjects.replaceKey("/Kept", image(packet("xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/png\"")));
        xobjects.replaceKey("/Dropped", image(packet("xmlns:scan=\"http://ns.example.org/scanner/1.0/\" scan:Dpi=\"300\"")));
        Object resources = page.getKey("/Resources");
        // The handle refers to the page's own dictionary, so this call changes the page and links
        // both images to it.
        resources.replaceKey("/XObject", xobjects);
    });
    ConversionOptions options;
    options.Level = rules::Level::B;
    // Runs the full conversion, not just the metadata stage, and its success is part of what is
    // tested.
    auto output = convertInMemory(input, options);
    ASSERT_TRUE(output) << output.error().message();
    auto written = PdfDocument::parseMemory("out", *output);
    ASSERT_TRUE(written);
    Object xobjects = (*written->page(1)).getKey("/Resources").getKey("/XObject");
    EXPECT_TRUE(xobjects.getKey("/Kept").getDict().getKey("/Metadata").isStream());
    // Dropping the packet means removing the Metadata key; the image itself must still be there,
    // as this lookup goes through its dictionary.
    EXPECT_FALSE(xobjects.getKey("/Dropped").getDict().hasKey("/Metadata"));
}
