// Image stage: colour-space acceptance, defaults, image masks, soft masks, untouched data.
#include "fixer/images/images.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "support/raw_pdf.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

namespace {

// One pixel of three 8-bit samples, which is why a replaced colour space comes out as DeviceRGB in
// the tests that use it. None of the bytes is zero, so turning the pointer into a std::string
// keeps the full three bytes; a zero byte would cut the data short and change the sample count.
constexpr const char *kImageData = "\x01\x02\x03";

// One row serves two tests: the direct call to ensureValidColorSpace checks `error`, the run of
// the whole stage checks `after`. A new row therefore has to state both results, and they must
// agree: an accepted space has an empty `error` and an `after` equal to `stored`.
struct ColorSpaceCase {
    // Pasted unchanged behind "/ColorSpace ", so it must be one complete PDF object in PDF syntax.
    const char* stored; // ColorSpace entry as written in the image dictionary
    // Compared as exact text with what unparse() prints, so the spaces inside brackets count.
    const char* after;  // ColorSpace after the stage (unparsed)
    // Compared as a prefix. "invalid ICCBased profile: " ends at the colon because the detail that
    // follows is left open.
    const char *error;  // ensureValidColorSpace's message; "" when accepted
};

// Objects 2..5 and 7 are referenced by the cases; object 99 does not exist. A replacement is the
// device space of the image's three samples: DeviceRGB.
const ColorSpaceCase kCases[] = {
    {"/DeviceGray", "/DeviceGray", ""},
    {"/DeviceRGB", "/DeviceRGB", ""},
    {"/DeviceCMYK", "/DeviceCMYK", ""},
    {"/Pattern", "/Pattern", ""},
    {"/CS", "/CS", ""},
    {"/CS0", "/CS0", ""},
    {"/ColorSpace", "/ColorSpace", ""},
    {"/ColorSpace7", "/ColorSpace7", ""},
    {"/C", "/DeviceRGB", "non-standard ColorSpace Name: C"},
    {"/ColorSpac", "/DeviceRGB", "non-standard ColorSpace Name: ColorSpac"},
    {"/CalRGB", "/DeviceRGB", "non-standard ColorSpace Name: CalRGB"},
    {"/devicergb", "/DeviceRGB", "non-standard ColorSpace Name: devicergb"},
    {"4 0 R", "4 0 R", ""}, // followed: an ICCBased array
    {"7 0 R", "7 0 R", ""}, // an Indexed palette stored apart is kept
    {"99 0 R", "/DeviceRGB", "unsupported ColorSpace type"},
    {"[ /ICCBased 2 0 R ]", "[ /ICCBased 2 0 R ]", ""},
    {"[ /ICCBased 3 0 R ]", "/DeviceRGB", "invalid ICCBased profile: "},
    {"[ /ICCBased 99 0 R ]", "[ /ICCBased 99 0 R ]", ""},
    {"[ /ICCBased ]", "[ /ICCBased ]", ""},
    {"[ /ICCBased 2 ]", "/DeviceRGB", "invalid ICCBased profile: "},
    {"[ 5 0 R 3 0 R ]", "/DeviceRGB", "invalid ICCBased profile: "},
    {"[ /Indexed /Nonsense 1 (xx) ]", "[ /Indexed /Nonsense 1 (xx) ]", ""},
    {"[ /Separation /All 3 0 R 4 ]", "[ /Separation /All 3 0 R 4 ]", ""},
    {"[ /Lab << /WhitePoint [ 1 1 1 ] >> ]", "[ /Lab << /WhitePoint [ 1 1 1 ] >> ]", ""},
    {"[ 99 0 R /DeviceRGB ]", "[ 99 0 R /DeviceRGB ]", ""},
    {"[ (ICCBased) 2 0 R ]", "/DeviceRGB", "expected a name"},
    {"[ ]", "/DeviceRGB", "empty ColorSpace array"},
    {"<< /N 3 >>", "/DeviceRGB", "unsupported ColorSpace type"},
    {"3", "/DeviceRGB", "unsupported ColorSpace type"},
    {"(DeviceRGB)", "/DeviceRGB", "unsupported ColorSpace type"},
    {"true", "/DeviceRGB", "unsupported ColorSpace type"},
};
// Row i of the table becomes object 100 + i, clear of the shared objects 1 to 7 and of number 99,
// which has to stay unused for the dangling references to dangle. Row 8, /C, is object 108.
constexpr int kFirstCase = 100;

// Width 1, Height 1 and 8 bits with three data bytes make a consistent RGB pixel. Without a
// ColorSpace in `extra` the image has none, which is how a test asks for the default.
std::string image(const std::string& extra) {
    return rawStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 " +
                         extra,
                     kImageData);
}

// Objects 2 and 3 carry the same /N 3, but 2 is a stream and 3 a bare dictionary; that difference
// alone separates the accepted ICCBased array from the refused one. Objects 4 and 7 are whole
// colour spaces behind a reference, and 5 is a family name behind one. The map is returned by
// value, so a test can add its images to its own copy.
std::map<int, std::string> sharedObjects() {
    return {
        {1, "<< /Type /Catalog /Pages 6 0 R >>"},
        {2, rawStream("/N 3", "profile")},
        {3, "<< /N 3 >>"},
        {4, "[ /ICCBased 2 0 R ]"},
        {5, "/ICCBased"},
        {6, "<< /Type /Pages /Kids [ ] /Count 0 >>"},
        {7, "[ /Indexed /DeviceRGB 1 <000000FFFFFF> ]"},
    };
}

// An ASSERT macro returns without a value, so it cannot be used in a function that returns a
// document; EXPECT_TRUE records the parser's message instead.
PdfDocument parse(const std::map<int, std::string>& objects) {
    auto doc = PdfDocument::parseMemory("images", rawPdf(objects));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return std::move(*doc);
}

// Runs the stage with default options and a fresh ConversionRun, so nothing carries over from one
// call to the next. Standard output is captured in both uses: it goes to `log` when the caller
// wants it and is dropped otherwise. The log is filled before the status is returned, so it is
// there for a failed run too.
Status runStage(PdfDocument& doc, std::string* log = nullptr) {
    ConversionRun run;
    ::testing::internal::CaptureStdout();
    // Nothing may return between starting the capture and reading it back, since GoogleTest allows
    // one capture of stdout at a time and a second start would abort the test program.
    auto r = processImagesAndColors(doc, ConversionOptions{}, run);
    std::string out = ::testing::internal::GetCapturedStdout();
    if (log)
        *log = out;
    return r;
}

// The number must belong to a stream, as the lookup goes through getDict(). A reference is printed
// as "n 0 R" and not followed, so the result tells a direct name from a reference to one. An
// absent entry gives "", and so does one whose value is null, because hasKey() treats both alike.
std::string colorSpaceOf(PdfDocument& doc, int number) {
    Object dict = doc.objectByNumber(number).getDict();
    return dict.hasKey("/ColorSpace") ? dict.getKey("/ColorSpace").unparse() : "";
}

// For a stream qpdf's unparseResolved() prints just the reference, so the dictionary is printed in
// its place. Stream bytes do not show in the result. The newline keeps neighbouring objects apart
// when the texts are joined.
std::string describe(Object o) {
    return (o.isStream() ? o.getDict().unparse() : o.unparseResolved()) + "\n";
}

} // namespace

// Calls the check by itself, so the verdict and its message are tested apart from the replacement
// that the stage makes afterwards.
TEST(EnsureValidColorSpace, JudgesTheStoredValue) {
    auto objects = sharedObjects();
    for (size_t i = 0; i < std::size(kCases); ++i)
        objects[kFirstCase + static_cast<int>(i)] =
            image(std::string("/ColorSpace ") + kCases[i].stored);
    PdfDocument doc = parse(objects);

    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        // getKey() hands back the reference when the entry is one, so for "4 0 R" the function
        // under test has to follow it itself.
        Object stored =
            doc.objectByNumber(kFirstCase + static_cast<int>(i)).getDict().getKey("/ColorSpace");
        auto r = ensureValidColorSpace(doc, stored);
        if (std::string(c.error).empty()) {
            // GoogleTest evaluates the streamed text only when the expectation fails, so error()
            // is not called on a result that holds a value.
            EXPECT_TRUE(r.has_value()) << c.stored << ": " << r.error().message();
        } else {
            // ASSERT stops the test here, because the next statement reads the error, which an
            // accepted value does not have.
            ASSERT_FALSE(r.has_value()) << c.stored;
            // rfind(text, 0) can match at position 0 and nowhere else, which makes it a
            // starts-with test.
            EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u)
                << c.stored << " gave " << r.error().message();
        }
    }
}

// Puts the whole table into one document, so the run also shows that a refused colour space ends
// neither the stage nor the treatment of the images after it.
TEST(ProcessImagesAndColors, ReplacesUnacceptableColorSpacesByDeviceRGB) {
    auto objects = sharedObjects();
    for (size_t i = 0; i < std::size(kCases); ++i)
        objects[kFirstCase + static_cast<int>(i)] =
            image(std::string("/ColorSpace ") + kCases[i].stored);
    PdfDocument doc = parse(objects);
    std::string log;
    ASSERT_TRUE(runStage(doc, &log).has_value());
    EXPECT_NE(log.find("Analyzing and converting images / color spaces..."), std::string::npos);
    // Many rows are replaced and some point to the absent object 99, yet the run is expected to
    // print no line containing WARNING.
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;

    for (size_t i = 0; i < std::size(kCases); ++i) {
        int number = kFirstCase + static_cast<int>(i);
        // unparse() shows a reference as "n 0 R": a replacement must be the direct name.
        EXPECT_EQ(colorSpaceOf(doc, number), kCases[i].after) << kCases[i].stored;
    }
}

TEST(ProcessImagesAndColors, MissingColorSpaceAndWhatIsNoImage) {
    // Objects 12 to 16 each miss or bend one condition for being an image: no Type, another
    // Subtype, a Type behind a reference, a Type that is a string, no stream. Object 3 is the name
    // that 14's Type refers to.
    PdfDocument doc = parse({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ ] /Count 0 >>"},
        {3, "/XObject"},
        {10, image("/ImageMask false")},
        {11, image("/Filter /JPXDecode /Interpolate true /Decode [ 1 0 ]")},
        {12, rawStream("/Subtype /Image /ColorSpace /CalRGB", kImageData)},
        {13, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ]", "q Q")},
        {14, rawStream("/Type 3 0 R /Subtype /Image", kImageData)},
        {15, rawStream("/Type (XObject) /Subtype /Image", kImageData)},
        {16, "<< /Type /XObject /Subtype /Image >>"},
    });
    ASSERT_TRUE(runStage(doc).has_value());

    EXPECT_EQ(colorSpaceOf(doc, 10), "");           // image mask keeps none
    EXPECT_EQ(colorSpaceOf(doc, 11), "");           // JPX keeps the space of its data
    // Skipping the colour space does not skip the rest: Interpolate still goes from true to false,
    // while Filter and Decode keep their values.
    EXPECT_EQ(doc.objectByNumber(11).getDict().getKey("/Interpolate").unparse(), "false");
    EXPECT_EQ(doc.objectByNumber(11).getDict().getKey("/Filter").unparse(), "/JPXDecode");
    EXPECT_EQ(doc.objectByNumber(11).getDict().getKey("/Decode").unparse(), "[ 1 0 ]");
    // CalRGB is refused by the stage, so finding it intact proves that this stream was passed over
    // rather than accepted.
    EXPECT_EQ(colorSpaceOf(doc, 12), "/CalRGB");                // no Type: not an image
    EXPECT_EQ(colorSpaceOf(doc, 13), "");                       // form XObject
    // This image gives no Width, Height or BitsPerComponent from which samples could be counted,
    // and it still receives DeviceRGB.
    EXPECT_EQ(colorSpaceOf(doc, 14), "/DeviceRGB");             // Type via a reference
    EXPECT_EQ(colorSpaceOf(doc, 15), "");                       // Type not a name
    // Object 16 is a plain dictionary, so the key is looked up on the object itself;
    // colorSpaceOf() expects a stream.
    EXPECT_FALSE(doc.objectByNumber(16).hasKey("/ColorSpace")); // not a stream
}

TEST(ProcessImagesAndColors, SoftMaskReceivesDeviceGrayAndDataStaysAsIs) {
    // Objects 20 and 21 have neither Type nor Subtype, so what marks them as masks is the SMask
    // entry of 10 and 11. Objects 12 and 13 point to something unusable as a mask: a missing
    // object and an array.
    PdfDocument doc = parse({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ ] /Count 0 >>"},
        {10, image("/ColorSpace /CalRGB /SMask 20 0 R")},
        {11, image("/ColorSpace /DeviceRGB /SMask 21 0 R")},
        {12, image("/ColorSpace /DeviceRGB /SMask 99 0 R")},
        {13, image("/ColorSpace /DeviceRGB /SMask 22 0 R")},
        {20, rawStream("/Width 1 /Height 1 /BitsPerComponent 8", "\x7f")},
        {21, rawStream("/ColorSpace /CalGray /Width 1 /Height 1", "\x7f")},
        {22, "[ 1 2 ]"},
    });
    ASSERT_TRUE(runStage(doc).has_value());

    // The parent's own refused space is replaced in the same run that sets its mask.
    EXPECT_EQ(colorSpaceOf(doc, 10), "/DeviceRGB");
    EXPECT_EQ(colorSpaceOf(doc, 20), "/DeviceGray");
    EXPECT_EQ(colorSpaceOf(doc, 21), "/DeviceGray"); // a mask is grey whatever it said
    // An SMask target that is no stream is left alone, and the stage still succeeds.
    EXPECT_EQ(doc.objectByNumber(22).unparseResolved(), "[ 1 2 ]");
    // unparse() prints the reference without resolving it, so the dangling entry can be seen to
    // survive.
    EXPECT_EQ(doc.objectByNumber(12).getDict().getKey("/SMask").unparse(), "99 0 R");

    // The image bytes, their Length and the absence of a filter are untouched.
    Object img = doc.objectByNumber(10);
    // Raw data means the bytes as stored, before any filter is undone, so a recompression would
    // show up here.
    auto raw = img.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize()),
              kImageData);
    EXPECT_EQ(img.getDict().getKey("/Length").getIntValue(), 3);
    EXPECT_FALSE(img.getDict().hasKey("/Filter"));
}

// Whatever the walk meets first, a soft mask ends DeviceGray; a replacement follows the number of
// samples per pixel; a bad space of a JPEG 2000 image goes; alternates, OPI and interpolation go.
TEST(ProcessImagesAndColors, MasksComponentsAndForbiddenEntries) {
    // With 1 by 1 pixel at 8 bits, the number of bytes is the number of samples: one leads to
    // DeviceGray and four to DeviceCMYK.
    const std::string oneSample = "\x7f", fourSamples = "\x01\x02\x03\x04";
    // Object 10 is a full image with Type and Subtype, and its number is below that of 11, which
    // names it as soft mask. It can thus be reached by two ways, as an image and as a mask, and
    // both have to end in the same space.
    PdfDocument doc = parse({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ ] /Count 0 >>"},
        {10, rawStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8",
                       oneSample)}, // the soft mask of 11, met first
        {11, image("/ColorSpace /DeviceRGB /SMask 10 0 R")},
        {12, rawStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                       " /ColorSpace /CalGray", oneSample)},
        {13, rawStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                       " /ColorSpace 99 0 R", fourSamples)},
        {14, rawStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 1",
                       std::string("\x80\x40", 2))},
        {15, image("/ColorSpace /Bogus /Filter /JPXDecode")},
        {16, image("/ColorSpace /DeviceRGB /Interpolate true /OPI << /2.0 << >> >>"
                   " /Alternates [ << /Image 11 0 R >> ]")},
    });
    ASSERT_TRUE(runStage(doc).has_value());
    EXPECT_EQ(colorSpaceOf(doc, 10), "/DeviceGray");
    EXPECT_EQ(colorSpaceOf(doc, 11), "/DeviceRGB");
    EXPECT_EQ(colorSpaceOf(doc, 12), "/DeviceGray");
    // The reference to 99 resolves to nothing, so the four data bytes decide.
    EXPECT_EQ(colorSpaceOf(doc, 13), "/DeviceCMYK");
    // Rows are padded to whole bytes, so two bytes fit more than one answer: two pixels of one,
    // three or four 1-bit samples take 2, 6 or 8 bits, one byte per row each time. The expected
    // choice is the single sample.
    EXPECT_EQ(colorSpaceOf(doc, 14), "/DeviceGray"); // one bit, two rows of one byte
    // Here the refused entry is removed, not replaced, since a JPEG 2000 image can take its colour
    // space from its own data.
    EXPECT_EQ(colorSpaceOf(doc, 15), "");
    Object dict = doc.objectByNumber(16).getDict();
    // Interpolate stays in the dictionary with the value false, whereas OPI and Alternates
    // disappear as keys.
    EXPECT_EQ(dict.getKey("/Interpolate").unparse(), "false");
    EXPECT_FALSE(dict.hasKey("/OPI"));
    EXPECT_FALSE(dict.hasKey("/Alternates"));
}

TEST(ProcessImagesAndColors, DocumentWithoutImagesIsUnchanged) {
    auto bytes = rawPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                         {2, "<< /Type /Pages /Kids [ ] /Count 0 >>"},
                         {3, rawStream("/Type /XObject /Subtype /Form", "q Q")}});
    auto doc = PdfDocument::parseMemory("plain", bytes);
    ASSERT_TRUE(doc.has_value());
    // The snapshot has to be text. Object handles share the underlying object, so handles kept
    // from before would show the changes too.
    std::string before;
    for (auto& o : doc->allObjects())
        before += describe(o);
    ASSERT_TRUE(runStage(*doc).has_value());
    std::string after;
    for (auto& o : doc->allObjects())
        after += describe(o);
    // The joined texts also differ when an object is added or lost, not just when one is altered.
    EXPECT_EQ(before, after);
}

// LZW is not allowed in PDF/A: the writer decodes LZW streams and compresses them with Flate.
TEST(ProcessImagesAndColors, LzwImageIsWrittenWithFlate) {
    // Nine-bit codes: clear table, the bytes 1, 2, 3, end of data.
    const std::string lzw("\x80\x00\x40\x40\x38\x08", 6);
    // The codes 256, 1, 2, 3 and 257 take 5 × 9 = 45 bits, padded with three zero bits to 48,
    // hence six bytes. The second byte is zero, so the string needs its explicit length.
    PdfDocument doc = parse({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 1 1 ] /Resources << /XObject"
            " << /Im 4 0 R >> >> >>"},
        {4, rawStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                      " /ColorSpace /DeviceRGB /Filter /LZWDecode",
                      lzw)},
    });
    ASSERT_TRUE(runStage(doc).has_value());
    // The change of filter happens in writing, so the document has to be written and read again
    // before it can be checked.
    auto written = doc.writeToMemory();
    ASSERT_TRUE(written.has_value()) << written.error().message();
    QPDF q;
    q.setSuppressWarnings(true);
    q.processMemoryFile("out", written->data(), written->size());
    // The image is reached through the page because object numbers may differ in the written file.
    Object page = q.getAllPages().at(0);
    Object img = page.getKey("/Resources").getKey("/XObject").getKey("/Im");
    EXPECT_EQ(img.getDict().getKey("/Filter").unparse(), "/FlateDecode");
    // qpdf_dl_all asks for full decoding, so the comparison is with the samples that went into the
    // LZW data.
    auto data = img.getStreamData(qpdf_dl_all);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()),
              "\x01\x02\x03");
}

// Inline images ask for no interpolation; the rest of the content keeps its bytes, strings that
// merely look like an inline image dictionary and image data that does included.
TEST(ProcessImagesAndColors, InlineImagesLoseInterpolation) {
    // The string in the first line must survive although it reads like an inline image. The third
    // line declares 7 pixels of 8 bits, and its data "/I true" is exactly those 7 bytes, so it
    // must stay while the entry before ID changes; a tab separates key and value there. In "\x7f
    // EI" the space ends the hex escape, which would otherwise take in the E.
    const std::string content = "q (BI /I true ID) Tj 1 0 0 1 0 0 cm\n"
                                "BI /W 1 /H 1 /BPC 8 /CS /G /I true ID \x7f EI\n"
                                "BI /W 7 /H 1 /BPC 8 /CS /G /I\ttrue ID /I true EI\n"
                                "BI /W 1 /H 1 /BPC 8 /CS /G /Interpolate true ID \x7f EI Q";
    // Object 5 is not drawn by the page and already says false, so its content must come through
    // unchanged.
    PdfDocument doc = parse({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 1 1 ] /Contents 4 0 R >>"},
        {4, rawStream("", content)},
        {5, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ]", "BI /I false ID \x7f EI")},
    });
    ASSERT_TRUE(runStage(doc).has_value());
    auto data = doc.decodeStream(doc.objectByNumber(4));
    ASSERT_TRUE(data.has_value());
    // "false" is one byte longer than "true", so three replacements lengthen the content by three
    // bytes; everything behind a replacement has to move along without loss.
    EXPECT_EQ(*data, "q (BI /I true ID) Tj 1 0 0 1 0 0 cm\n"
                     "BI /W 1 /H 1 /BPC 8 /CS /G /I false ID \x7f EI\n"
                     "BI /W 7 /H 1 /BPC 8 /CS /G /I\tfalse ID /I true EI\n"
                     "BI /W 1 /H 1 /BPC 8 /CS /G /Interpolate false ID \x7f EI Q");
    auto form = doc.decodeStream(doc.objectByNumber(5));
    EXPECT_EQ(*form, "BI /I false ID \x7f EI");
}
