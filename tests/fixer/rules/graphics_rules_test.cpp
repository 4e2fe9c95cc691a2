// The graphics family: each row changes one thing in the engine's conforming output and expects
// exactly the rule that change breaks (or none, for changes that must not raise an alarm).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "fixer/rules/jpx_header.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer::rules {
namespace {

using Object = QPDFObjectHandle;

// The returned handle refers to the page object itself, so a key replaced through it changes the
// document. With no page in the file, at(0) throws std::out_of_range.
Object firstPage(QPDF& pdf) { return pdf.getAllPages().at(0); }

// Adds `value` as resource `name` of `category` on the first page.
void addResource(QPDF& pdf, const std::string& category, const std::string& name, Object value) {
    // getKey does not look up to parent nodes, so the page has to carry its own /Resources; an
    // inherited dictionary would not be found here.
    Object resources = firstPage(pdf).getKey("/Resources");
    // An existing category keeps its entries; a fresh dictionary is put in only where there is
    // none, since replaceKey below needs a dictionary to work on.
    if (!resources.getKey(category).isDictionary())
        resources.replaceKey(category, Object::newDictionary());
    // The category is read again because it may just have been created. A second value under the
    // same name would replace the first, which is why rows that need two colour spaces use /CS8
    // and /CS9.
    resources.getKey(category).replaceKey(name, value);
}

// Keys are copied one by one into the dictionary the new stream already has, so a key in both
// takes the value from `dict`. The data is stored as given: a /Filter in `dict` has to describe
// bytes that are already encoded, as with the JPEG 2000 rows.
Object newStream(QPDF& pdf, const std::string& dict, const std::string& data = "") {
    Object stream = Object::newStream(&pdf, data);
    Object parsed = Object::parse(dict);
    for (const auto& key : parsed.getKeys()) stream.getDict().replaceKey(key, parsed.getKey(key));
    return stream;
}

// The handle shares the object in the document, so rows change the intent in place through it. It
// relies on /OutputIntents being there, so a row that removes the array cannot call it afterwards.
Object outputIntent(QPDF& pdf) {
    return pdf.getRoot().getKey("/OutputIntents").getArrayItem(0);
}

// The output intent's profile with its header changed at `offset`.
std::string profileWith(QPDF& pdf, std::size_t offset, const std::string& bytes) {
    // The stream is decoded first, so that `offset` counts bytes of the profile itself and not of
    // its compressed form.
    auto data = outputIntent(pdf).getKey("/DestOutputProfile").getStreamData(qpdf_dl_generalized);
    // The size is passed along because a profile holds zero bytes, at which a plain C string would
    // end.
    std::string profile(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // Exactly as many bytes are overwritten as are given, so the profile keeps its length and the
    // fields after them stay in place. Offset 0 with an empty string changes nothing and gives a
    // plain copy.
    profile.replace(offset, bytes.size(), bytes);
    return profile;
}

// The state is added as a resource that no content stream has to select: the rules are expected to
// find it in the dictionary.
void addGraphicsState(QPDF& pdf, const std::string& dict) {
    addResource(pdf, "/ExtGState", "/GS9", Object::parse(dict));
}

// The default data is one pixel of three 8-bit components, enough for the 1 by 1 /DeviceRGB images
// below.
void addImage(QPDF& pdf, const std::string& dict, const std::string& data = std::string(3, '\0')) {
    addResource(pdf, "/XObject", "/Im9", newStream(pdf, dict, data));
}

// A box is its length, a type and a body. The length counts its own four bytes and the type's
// four, so `type` has to be exactly four characters: the 14 bytes of ihdr give 22, written as 0,
// 0, 0, 22.
std::string box(const std::string& type, const std::string& body) {
    const auto n = static_cast<std::uint32_t>(8 + body.size());
    // Most significant byte first. Each cast keeps the low eight bits of the shifted length, and
    // without the casts the braces would reject the narrowing to char.
    std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                    static_cast<char>(n >> 8), static_cast<char>(n)};
    return out + type + body;
}

// The defaults make a box that breaks no rule, so a row writes {} for an ordinary one and {1, 0,
// 19} to change the colour space alone.
struct Colr {
    int method = 1, approximation = 0, space = 16;
};

// A JP2 file header: `channels` components of `depth` bits (255: depths differ) and colr boxes.
std::string jp2(int channels, int depth, const std::vector<Colr>& colours) {
    // Height 1 and width 1 in four bytes each, then the channel count in two, of which the first
    // is fixed at zero. A depth is stored less one, so 8 becomes 7; 255 is written unchanged
    // because that value marks components of differing depths.
    std::string ihdr{0, 0, 0, 1, 0, 0, 0, 1, 0, static_cast<char>(channels),
                     static_cast<char>(depth == 255 ? 255 : depth - 1), 7, 0, 0};
    std::string header = box("ihdr", ihdr);
    // Each entry becomes one box with a body of seven bytes: method, precedence 0, approximation
    // and a four-byte colour space, of which just the last byte is filled. The order of `colours`
    // is the order in the file.
    for (const Colr& c : colours)
        header += box("colr", std::string{static_cast<char>(c.method), 0,
                                          static_cast<char>(c.approximation), 0, 0, 0,
                                          static_cast<char>(c.space)});
    // The ftyp body is given its length of 12 because it contains zero bytes; without it the
    // string would stop after "jp2 ". The codestream is just its two opening markers, so channels,
    // depth and colour can be learnt from the jp2h boxes alone.
    return box("jP  ", "\r\n\x87\n") + box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12)) +
           box("jp2h", header) + box("jp2c", "\xFF\x4F\xFF\x51");
}

// The image dictionary states neither /ColorSpace nor /BitsPerComponent, which JPXDecode images
// may leave to their data, so what a row tests comes from the bytes of jp2().
void addJpx(QPDF& pdf, const std::string& data) {
    addImage(pdf, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /Filter /JPXDecode >>",
             data);
}

// One change to a fresh copy of the conforming file and the outcome it must have.
struct Row {
    const char* what;
    std::function<void(QPDF&)> change;
    // Compared as a whole vector, so order and repeats count: a rule reported twice fails the row
    // just as an unexpected one does. Empty means that the change has to pass.
    std::vector<std::string> expected;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<Row>& rows() {
    static const std::vector<Row> all = {
        {"output intent profile of input class",
         [](QPDF& p) {
             // Bytes 12 to 15 of an ICC header hold the device class, and "scnr" is the class of
             // input devices. The two nulls stand for filter and parameters: the new bytes are
             // stored uncompressed, so a filter left over from the old data would make them
             // unreadable.
             outputIntent(p).getKey("/DestOutputProfile").replaceStreamData(
                 profileWith(p, 12, "scnr"), Object::newNull(), Object::newNull());
         },
         {"6.2.3-1"}},
        {"two output intents with different profiles",
         [](QPDF& p) {
             // A copy, so that the two keys replaced next leave the first intent as it was.
             Object other = outputIntent(p).shallowCopy();
             other.replaceKey("/S", Object::newName("/GTS_PDFX"));
             // The bytes are the same as in the first intent, since offset 0 with "" alters
             // nothing. What differs is the stream object: two intents must share one profile
             // object, and equal contents do not satisfy the rule.
             other.replaceKey("/DestOutputProfile",
                              newStream(p, "<< /N 3 >>", profileWith(p, 0, "")));
             p.getRoot().getKey("/OutputIntents").appendItem(other);
         },
         {"6.2.3-2"}},
        {"output intent with DestOutputProfileRef",
         [](QPDF& p) {
             // The empty /URLs shows that the presence of the key is enough to break the rule.
             outputIntent(p).replaceKey("/DestOutputProfileRef", Object::parse("<< /URLs [] >>"));
         },
         {"6.2.3-3"}},
        {"ICCBased profile of version 5",
         [](QPDF& p) {
             // The array is put together by hand because its second item is a stream, which parsed
             // text cannot contain.
             Object space = Object::newArray();
             space.appendItem(Object::newName("/ICCBased"));
             // Byte 8 of the header is the major version; the single byte 5 replaces it and leaves
             // the minor version after it alone.
             space.appendItem(newStream(p, "<< /N 3 >>", profileWith(p, 8, "\x05")));
             addResource(p, "/ColorSpace", "/CS9", space);
         },
         {"6.2.4.2-1"}},
        {"DeviceN spot colourant without Colorants",
         [](QPDF& p) {
             // /Cyan is a process colourant and needs no description, so /Spot1 is the one that
             // breaks the rule. The array ends after the tint function, without the attributes
             // dictionary that could hold /Colorants.
             addResource(p, "/ColorSpace", "/CS9",
                         Object::parse("[/DeviceN [/Spot1 /Cyan] /DeviceRGB << /FunctionType 2 "
                                       "/Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>]"));
         },
         {"6.2.4.4-1"}},
        {"DeviceN spot colourant described in Colorants",
         [](QPDF& p) {
             // The same space with the fifth element added: its /Colorants gives /Spot1 a
             // Separation of its own, which is what the previous row lacks.
             addResource(p, "/ColorSpace", "/CS9",
                         Object::parse("[/DeviceN [/Spot1] /DeviceRGB << /FunctionType 2 /Domain "
                                       "[0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> << /Colorants << "
                                       "/Spot1 [/Separation /Spot1 /DeviceRGB << /FunctionType 2 "
                                       "/Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>] >> >>]"));
         },
         {}},
        {"DeviceN of 33 colourants",
         [](QPDF& p) {
             std::string names;
             for (int i = 0; i < 33; ++i) names += "/Cyan ";
             addResource(p, "/ColorSpace", "/CS9",
                         Object::parse("[/DeviceN [" + names + "] /DeviceCMYK << >>]"));
         },
         {"6.1.13-9"}},
        {"Separations of one name with different alternates",
         [](QPDF& p) {
             // Both spaces use the same tint text, so the alternate space is the sole difference
             // between them.
             const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
             addResource(p, "/ColorSpace", "/CS8",
                         Object::parse("[/Separation /Spot /DeviceGray " + tint + "]"));
             addResource(p, "/ColorSpace", "/CS9",
                         Object::parse("[/Separation /Spot /CalGray " + tint + "]"));
         },
         {"6.2.4.4-2"}},
        {"Separations of one name, one alternate direct and one indirect",
         [](QPDF& p) {
             const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
             // What becomes indirect here is the tint function; the alternate is /DeviceGray in
             // both. The two spaces are equal in value, so a comparison has to follow references
             // and not weigh the way the objects are written.
             Object shared = p.makeIndirectObject(Object::parse(tint));
             // Parsed without the function, which is appended as the fourth item, because the text
             // given to parse has no way to name the object just made.
             Object a = Object::parse("[/Separation /Spot /DeviceGray]");
             a.appendItem(shared);
             addResource(p, "/ColorSpace", "/CS8", a);
             addResource(p, "/ColorSpace", "/CS9",
                         Object::parse("[/Separation /Spot /DeviceGray " + tint + "]"));
         },
         {}},
        {"colourant name that is not UTF-8",
         [](QPDF& p) {
             Object space = Object::parse("[/Separation /X /DeviceGray << /FunctionType 2 "
                                          "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >>]");
             // Item 1 is the colourant name, parsed as /X and then swapped. The byte FF occurs
             // nowhere in valid UTF-8.
             space.setArrayItem(1, Object::newName("/Spot\xff"));
             addResource(p, "/ColorSpace", "/CS9", space);
         },
         {"6.1.8-1"}},
        {"graphics state with TR", [](QPDF& p) { addGraphicsState(p, "<< /TR /Identity >>"); },
         {"6.2.5-1"}},
        {"graphics state with TR2 other than Default",
         [](QPDF& p) { addGraphicsState(p, "<< /TR2 /Identity >>"); }, {"6.2.5-2"}},
        {"graphics state with TR2 Default",
         [](QPDF& p) { addGraphicsState(p, "<< /TR2 /Default >>"); }, {}},
        {"graphics state with HTP", [](QPDF& p) { addGraphicsState(p, "<< /HTP [0 0] >>"); },
         {"6.2.5-3"}},
        {"halftone of type 6",
         [](QPDF& p) { addGraphicsState(p, "<< /HT << /HalftoneType 6 /Width 1 /Height 1 >> >>"); },
         {"6.2.5-4"}},
        {"halftone with a name",
         [](QPDF& p) {
             // The other keys describe an ordinary type 1 halftone, so the name is all there is to
             // object to.
             addGraphicsState(p, "<< /HT << /HalftoneType 1 /Frequency 60 /Angle 45 "
                                 "/SpotFunction /Round /HalftoneName (screen) >> >>");
         },
         {"6.2.5-5"}},
        {"type 5 halftone: spot component without transfer function",
         [](QPDF& p) {
             // /Default needs no transfer function, but a component that is not a process colour
             // does, and /Spot1 has none.
             addGraphicsState(p, "<< /HT << /HalftoneType 5 /Default << /HalftoneType 1 "
                                 "/Frequency 60 /Angle 45 /SpotFunction /Round >> /Spot1 << "
                                 "/HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round "
                                 ">> >> >>");
         },
         {"6.2.5-6"}},
        {"type 5 halftone: Cyan component with transfer function",
         [](QPDF& p) {
             // The mirror image of the row above: a process colour must not carry a transfer
             // function. Both directions are reported under the same rule.
             addGraphicsState(p, "<< /HT << /HalftoneType 5 /Default << /HalftoneType 1 "
                                 "/Frequency 60 /Angle 45 /SpotFunction /Round >> /Cyan << "
                                 "/HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round "
                                 "/TransferFunction /Identity >> >> >>");
         },
         {"6.2.5-6"}},
        {"graphics state rendering intent",
         [](QPDF& p) { addGraphicsState(p, "<< /RI /Vivid >>"); }, {"6.2.6-1"}},
        {"graphics state blend mode",
         [](QPDF& p) { addGraphicsState(p, "<< /BM [/Multiply /Glow] >>"); }, {"6.2.10-1"}},
        {"image with Alternates",
         [](QPDF& p) {
             // The array is empty, so the rule has to go by the key and not by what it lists.
             addImage(p, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                         "/DeviceRGB /BitsPerComponent 8 /Alternates [] >>");
         },
         {"6.2.8-1"}},
        {"image with OPI",
         [](QPDF& p) {
             addImage(p, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                         "/DeviceRGB /BitsPerComponent 8 /OPI << >> >>");
         },
         {"6.2.8-2"}},
        {"image interpolated",
         [](QPDF& p) {
             addImage(p, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                         "/DeviceRGB /BitsPerComponent 8 /Interpolate true >>");
         },
         {"6.2.8-3"}},
        {"image of 3 bits per component",
         [](QPDF& p) {
             addImage(p, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                         "/DeviceRGB /BitsPerComponent 3 >>");
         },
         {"6.2.8-4"}},
        {"image mask of 2 bits",
         [](QPDF& p) {
             // Two bits are fine for an ordinary image, but a mask has to use 1. That is why this
             // row expects a different rule from the one with 3 bits.
             addImage(p, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true "
                         "/BitsPerComponent 2 >>");
         },
         {"6.2.8-5"}},
        {"image rendering intent",
         [](QPDF& p) {
             // An image names its intent under /Intent and a graphics state under /RI; both lead
             // to the same rule.
             addImage(p, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                         "/DeviceRGB /BitsPerComponent 8 /Intent /Vivid >>");
         },
         {"6.2.6-1"}},
        {"JPEG 2000 of 3 channels, one colr box", [](QPDF& p) { addJpx(p, jp2(3, 8, {{}})); }, {}},
        {"JPEG 2000 of 2 channels", [](QPDF& p) { addJpx(p, jp2(2, 8, {{}})); }, {"6.2.8.3-1"}},
        {"JPEG 2000 with two colr boxes, none approximate",
         [](QPDF& p) { addJpx(p, jp2(3, 8, {{}, {}})); }, {"6.2.8.3-2"}},
        {"JPEG 2000 colr METH 4", [](QPDF& p) { addJpx(p, jp2(3, 8, {{4, 0, 0}})); },
         {"6.2.8.3-3"}},
        {"JPEG 2000 in CIEJab", [](QPDF& p) { addJpx(p, jp2(3, 8, {{1, 0, 19}})); },
         {"6.2.8.3-4"}},
        {"JPEG 2000 of differing depths", [](QPDF& p) { addJpx(p, jp2(3, 255, {{}})); },
         {"6.2.8.3-5"}},
        {"form with a PostScript alternative",
         [](QPDF& p) {
             addResource(p, "/XObject", "/Fm9",
                         newStream(p, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /PS "
                                      "(x) >>"));
         },
         {"6.2.9-1"}},
        {"reference form",
         [](QPDF& p) {
             addResource(p, "/XObject", "/Fm9",
                         newStream(p, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Ref << "
                                      "/F (other.pdf) /Page 0 >> >>"));
         },
         {"6.2.9-2"}},
        {"PostScript XObject",
         [](QPDF& p) {
             // Unlike the form with a /PS key above, here the XObject's own subtype is /PS, which
             // has a rule of its own.
             addResource(p, "/XObject", "/PS9",
                         newStream(p, "<< /Type /XObject /Subtype /PS >>", "0 0 moveto"));
         },
         {"6.2.9-3"}},
        {"page of 2 units",
         [](QPDF& p) { firstPage(p).replaceKey("/MediaBox", Object::parse("[0 0 2 842]")); },
         {"6.1.13-11"}},
        {"page of 14401 units",
         [](QPDF& p) { firstPage(p).replaceKey("/TrimBox", Object::parse("[0 0 14401 10]")); },
         {"6.1.13-11"}},
        {"transparency without output intent or group colour space",
         [](QPDF& p) {
             // Both sources of a blending colour space have to go, the output intent and the page
             // group, before the constant alpha of 0.5 breaks the rule.
             p.getRoot().removeKey("/OutputIntents");
             firstPage(p).removeKey("/Group");
             addGraphicsState(p, "<< /ca 0.5 >>");
         },
         {"6.2.10-2"}},
        {"transparency with a group colour space and no output intent",
         [](QPDF& p) {
             p.getRoot().removeKey("/OutputIntents");
             addGraphicsState(p, "<< /ca 0.5 >>");
             // With /CS in the group the page supplies the blending space itself, so the same
             // transparency passes without an intent.
             firstPage(p).replaceKey("/Group",
                                     Object::parse("<< /S /Transparency /CS /DeviceRGB >>"));
         },
         {}},
    };
    return all;
}

// The conforming file is made once, and each row alters those same bytes, so no change carries
// over to the next row. EXPECT_EQ lets the remaining rows run after a failure, and the trace names
// the row that failed.
TEST(GraphicsRules, EachChangeBreaksExactlyItsRule) {
    const std::string conforming = testing::conformingPdfA("b");
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(testing::brokenRules(testing::alteredPdf(conforming, row.change), Level::B),
                  row.expected);
    }
}

TEST(JpxHeader, ReadsTheBareCodestreamToo) {
    // SOC, SIZ: Lsiz, Rsiz, 8 sizes, Csiz 3 and three components of 8, 8 and 12 bits.
    std::string siz = "\xFF\x4F\xFF\x51";
    // Lsiz and Rsiz take two bytes each and the eight sizes four bytes each. They stay zero, Lsiz
    // included, so the reader has to get by without them.
    siz += std::string(2 + 2 + 32, '\0');
    // Csiz is 0, 3. Each component then takes three bytes: its depth less one and two subsampling
    // factors, so 7, 7 and 11 mean 8, 8 and 12 bits.
    siz += std::string{0, 3, 7, 1, 1, 7, 1, 1, 11, 1, 1};
    auto header = readJpxHeader(siz);
    // Fatal on purpose, because the next two lines dereference the result.
    ASSERT_TRUE(header);
    EXPECT_EQ(header->components, 3);
    EXPECT_FALSE(header->sameDepth);
    // Markers with no segment behind them must give an empty result instead of a read past the
    // end.
    EXPECT_FALSE(readJpxHeader("\xFF\x4F\xFF\x51"));
}

} // namespace
} // namespace nuvra::fixer::rules
